#!/usr/bin/env python3
"""HTTP figures of the real configurator, each next to a baseline from the same server process.

  * /api/load and /api/save of the 10 and 100 MB configurations, next to fetching the same JSON
    bytes as the override page "index.html" (a static file served by the same server);
  * the request rate of /api/load on the sample configuration next to that of / (page from memory),
    measured with wrk;
  * the peak memory (VmHWM) of a fresh process during one load and during one save of 100 MB.

Run it under `flock /tmp/zolm-port-8089.lock`: it starts the executable on the fixed port 8089.
The executable is copied into DATA/http/ with its own dsl_scripts folder, so no configuration of
the user's is touched; its working directory is DATA/http/www, where the override page goes.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

HOST, PORT = "127.0.0.1", 8089
CHUNK = 1 << 20


def log(message):
    print(f"[http] {message}", file=sys.stderr, flush=True)


class Server:
    """One run of the configurator, in its own folder, stopped by its process id."""

    def __init__(self, workdir, binary):
        self.app = os.path.join(workdir, "app")
        self.www = os.path.join(workdir, "www")
        self.config = os.path.join(self.app, "dsl_scripts", "main.zolm")
        shim = os.path.join(workdir, "shim")
        for folder in (os.path.dirname(self.config), self.www, shim):
            os.makedirs(folder, exist_ok=True)
        self.binary = os.path.join(self.app, "zolm-configurator")
        shutil.copy2(binary, self.binary)
        # The program opens a browser on start; here that must be a no-op.
        opener = os.path.join(shim, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(opener, 0o755)
        self.env = dict(os.environ, PATH=shim + os.pathsep + os.environ.get("PATH", ""),
                        BROWSER="true")
        self.logfile = os.path.join(workdir, "server.log")
        self.process = None

    def start(self):
        if port_open():
            sys.exit(f"port {PORT} is already taken; stop the other server first")
        with open(self.logfile, "ab") as logf:
            self.process = subprocess.Popen([self.binary], cwd=self.www, env=self.env,
                                            stdin=subprocess.PIPE, stdout=logf, stderr=logf)
        deadline = time.monotonic() + 15
        while not port_open():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                sys.exit(f"the configurator did not start; see {self.logfile}")
            time.sleep(0.05)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def status(self, key):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def set_page(self, data):
        path = os.path.join(self.www, "index.html")
        if data is None:
            if os.path.exists(path):
                os.remove(path)
            return
        with open(path, "wb") as f:
            f.write(data)


def port_open():
    try:
        with socket.create_connection((HOST, PORT), timeout=0.2):
            return True
    except OSError:
        return False


def exchange(method, path, body=b""):
    """One request on a fresh connection; returns (seconds, status, body bytes).

    The clock runs from the first byte sent to the last byte received.
    """
    head = (f"{method} {path} HTTP/1.1\r\nHost: {HOST}:{PORT}\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
    with socket.create_connection((HOST, PORT)) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        started = time.perf_counter()
        sock.sendall(head)
        if body:
            sock.sendall(body)
        data = bytearray()
        view = memoryview(bytearray(CHUNK))
        header_end, length, chunked = -1, None, False
        while True:
            got = sock.recv_into(view)
            if got == 0:
                break
            data += view[:got]
            if header_end < 0:
                header_end = data.find(b"\r\n\r\n")
                if header_end < 0:
                    continue
                headers = data[:header_end].decode("latin-1").lower()
                match = re.search(r"\r\ncontent-length:\s*(\d+)", headers)
                length = int(match.group(1)) if match else None
                chunked = "transfer-encoding: chunked" in headers
            if length is not None and len(data) >= header_end + 4 + length:
                break
            if chunked and data.endswith(b"0\r\n\r\n"):
                break
        elapsed = time.perf_counter() - started
    status = int(data[9:12]) if len(data) >= 12 else 0
    payload = bytes(data[header_end + 4:]) if header_end >= 0 else b""
    if chunked:
        payload = dechunk(payload)
    return elapsed, status, payload


def dechunk(data):
    out, at = bytearray(), 0
    while True:
        line_end = data.index(b"\r\n", at)
        size = int(data[at:line_end].split(b";")[0], 16)
        if size == 0:
            return bytes(out)
        out += data[line_end + 2:line_end + 2 + size]
        at = line_end + 2 + size + 2


def expect(status, wanted, what):
    if status != wanted:
        sys.exit(f"{what}: status {status}, expected {wanted}")


def transfer_figures(server, label, config, json_bytes, repeat):
    """Load, static page and save of one configuration, interleaved round by round."""
    shutil.copyfile(config, server.config)
    server.set_page(json_bytes)
    _, status, body = exchange("GET", "/api/load")
    expect(status, 200, f"/api/load {label}")
    if body != json_bytes:
        sys.exit(f"/api/load {label}: answer differs from the encoder's JSON")
    _, status, body = exchange("GET", "/")
    expect(status, 200, f"static page {label}")
    if body != json_bytes:
        sys.exit(f"static page {label}: answer differs from index.html")
    times = {"load": [], "static": [], "save": []}
    for _ in range(repeat):
        for kind, method, path, payload in (("load", "GET", "/api/load", b""),
                                            ("static", "GET", "/", b""),
                                            ("save", "POST", "/api/save", json_bytes)):
            elapsed, status, _ = exchange(method, path, payload)
            expect(status, 200, f"{path} {label}")
            times[kind].append(elapsed)
    with open(config, "rb") as original, open(server.config, "rb") as saved:
        if original.read() != saved.read():
            log(f"note: saving {label} changed the file (it was not in the writer's layout)")
    log(f"{label}: " + ", ".join(f"{k} {statistics.median(v) * 1000:.0f} ms"
                                  for k, v in times.items()))
    return {kind: {"seconds": values, "median": statistics.median(values)}
            for kind, values in times.items()} | {"json_bytes": len(json_bytes),
                                                  "file_bytes": os.path.getsize(config)}


def peak_memory(server, config, json_bytes):
    """VmHWM of a fresh process across one load, then of another across one save."""
    shutil.copyfile(config, server.config)
    server.set_page(None)
    figures = {"file_bytes": os.path.getsize(config)}
    for kind, method, path, payload in (("load", "GET", "/api/load", b""),
                                        ("save", "POST", "/api/save", json_bytes)):
        server.start()
        figures["idle_rss"] = server.status("VmRSS")
        _, status, _ = exchange(method, path, payload)
        expect(status, 200, f"{path} for memory")
        figures[kind] = server.status("VmHWM")
        server.stop()
    log(f"peak memory: load {figures['load'] >> 20} MiB, save {figures['save'] >> 20} MiB")
    return figures


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def request_rate(server, sample, seconds, rounds):
    """Requests per second of /api/load on the sample and of / from memory, with wrk, in
    alternating rounds (the machine's other work shifts single runs), and the server's CPU time
    per request, which other work hardly moves."""
    shutil.copyfile(sample, server.config)
    server.set_page(None)
    samples = {"load": [], "page": []}
    cpu = {"load": [], "page": []}
    for _ in range(rounds):
        for kind, path in (("load", "/api/load"), ("page", "/")):
            exchange("GET", path)
            before = cpu_seconds(server.process.pid)
            out = subprocess.run(["wrk", "-t1", "-c4", f"-d{seconds}s",
                                  f"http://{HOST}:{PORT}{path}"],
                                 capture_output=True, text=True, check=True).stdout
            used = cpu_seconds(server.process.pid) - before
            rate = re.search(r"Requests/sec:\s*([\d.]+)", out)
            count = re.search(r"(\d+) requests in", out)
            if not rate or not count or "Non-2xx" in out:
                sys.exit(f"wrk on {path} failed:\n{out}")
            samples[kind].append(float(rate.group(1)))
            cpu[kind].append(used / int(count.group(1)))
    rates = {kind: {"rps": statistics.median(values), "samples": values,
                    "cpu_per_request": statistics.median(cpu[kind])}
             for kind, values in samples.items()}
    for kind in rates:
        log(f"rate {kind}: {rates[kind]['rps']:.0f} req/s "
            f"({rates[kind]['cpu_per_request'] * 1e6:.0f} µs server CPU per request)")
    rates["sample_bytes"] = os.path.getsize(sample)
    return rates


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the zolm-configurator executable")
    parser.add_argument("--to-json", required=True, help="the zolm_to_json tool")
    parser.add_argument("--data", required=True, help="folder of config-<N>mb.zolm files")
    parser.add_argument("--sample", required=True, help="the sample configuration")
    parser.add_argument("--out", required=True, help="where to write the figures (JSON)")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--wrk-seconds", type=int, default=3)
    parser.add_argument("--rate-rounds", type=int, default=3)
    args = parser.parse_args()

    workdir = os.path.abspath(os.path.join(args.data, "http"))
    shutil.rmtree(workdir, ignore_errors=True)
    server = Server(workdir, args.bin)
    results = {"transfers": {}}
    try:
        server.start()
        results["rate"] = request_rate(server, args.sample, args.wrk_seconds, args.rate_rounds)
        payloads = {}
        for label in ("10MB", "100MB"):
            config = os.path.join(args.data, f"config-{label.lower()}.zolm")
            json_path = os.path.join(workdir, f"{label}.json")
            subprocess.run([args.to_json, config, json_path], check=True)
            with open(json_path, "rb") as f:
                payloads[label] = f.read()
            results["transfers"][label] = transfer_figures(server, label, config,
                                                           payloads[label], args.repeat)
        server.stop()
        results["memory"] = peak_memory(server, os.path.join(args.data, "config-100mb.zolm"),
                                        payloads["100MB"])
    finally:
        server.stop()
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)
    shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
