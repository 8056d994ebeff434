#!/usr/bin/env python3
"""HTTP figures of the real configurator, each next to a baseline from the same server process.

  * /api/load and /api/save of the configurations of each shape and size (config-SHAPE-Nmb.zolm;
    the long shape's may also be config-Nmb.zolm), next to fetching the same JSON bytes as the
    override page "index.html" (a static file served by the same server);
  * the peak memory (VmHWM) of a fresh process during one load and during one save of the largest
    configuration of each shape.

The figures go out as {"transfers": {SHAPE: {"NMB": ...}}, "memory": {SHAPE: {...}}}.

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


# Answers are received into one buffer that is kept from exchange to exchange, so that the client
# pays no page faults for fresh memory inside the clock: the baseline is then what the server
# does, not what the client's memory costs.
RECEIVED = bytearray()


def receive_buffer(size):
    global RECEIVED
    if len(RECEIVED) < size:
        RECEIVED = bytearray(size)
        RECEIVED[::4096] = bytes(len(range(0, size, 4096)))  # touch every page now
    return memoryview(RECEIVED)


def exchange(method, path, body=b"", expect=0):
    """One request on a fresh connection; returns (seconds, status, body bytes).

    The clock runs from the first byte sent to the last byte received. `expect` is about how
    many bytes the answer brings (more may come; the buffer then grows outside the clock).
    """
    head = (f"{method} {path} HTTP/1.1\r\nHost: {HOST}:{PORT}\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
    view = receive_buffer(max(expect + expect // 8 + CHUNK, 4 * CHUNK))
    with socket.create_connection((HOST, PORT)) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        started = time.perf_counter()
        sock.sendall(head)
        if body:
            sock.sendall(body)
        filled = 0
        header_end, length, chunked = -1, None, False
        while True:
            if filled == len(view):
                sys.exit(f"{path}: the answer is larger than the {len(view)} bytes expected")
            got = sock.recv_into(view[filled:])
            if got == 0:
                break
            filled += got
            if header_end < 0:
                header_end = bytes(view[:min(filled, 8192)]).find(b"\r\n\r\n")
                if header_end < 0:
                    continue
                headers = bytes(view[:header_end]).decode("latin-1").lower()
                match = re.search(r"\r\ncontent-length:\s*(\d+)", headers)
                length = int(match.group(1)) if match else None
                chunked = "transfer-encoding: chunked" in headers
            if length is not None and filled >= header_end + 4 + length:
                break
            if chunked and filled >= 5 and view[filled - 5:filled] == b"0\r\n\r\n":
                break
        elapsed = time.perf_counter() - started
    data = view[:filled]
    status = int(bytes(data[9:12])) if filled >= 12 else 0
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
    size = len(json_bytes)
    _, status, body = exchange("GET", "/api/load", expect=size)
    expect(status, 200, f"/api/load {label}")
    if body != json_bytes:
        sys.exit(f"/api/load {label}: answer differs from the encoder's JSON")
    _, status, body = exchange("GET", "/", expect=size)
    expect(status, 200, f"static page {label}")
    if body != json_bytes:
        sys.exit(f"static page {label}: answer differs from index.html")
    times = {"load": [], "static": [], "save": []}
    for _ in range(repeat):
        for kind, method, path, payload in (("load", "GET", "/api/load", b""),
                                            ("static", "GET", "/", b""),
                                            ("save", "POST", "/api/save", json_bytes)):
            elapsed, status, _ = exchange(method, path, payload, expect=size)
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
        _, status, _ = exchange(method, path, payload, expect=len(json_bytes))
        expect(status, 200, f"{path} for memory")
        figures[kind] = server.status("VmHWM")
        server.stop()
    log(f"peak memory: load {figures['load'] >> 20} MiB, save {figures['save'] >> 20} MiB")
    return figures


def config_file(data, shape, mb):
    """The configuration of a shape and size: config-SHAPE-Nmb.zolm; the long shape may also be
    config-Nmb.zolm. None when there is none."""
    names = [f"config-{shape}-{mb}mb.zolm"] + ([f"config-{mb}mb.zolm"] if shape == "long" else [])
    for name in names:
        path = os.path.join(data, name)
        if os.path.isfile(path):
            return path
    return None


def json_of(to_json, config, workdir, name):
    """The encoder's JSON of a configuration, as /api/load must answer it."""
    json_path = os.path.join(workdir, f"{name}.json")
    subprocess.run([to_json, config, json_path], check=True)
    with open(json_path, "rb") as f:
        payload = f.read()
    os.remove(json_path)
    return payload


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the zolm-configurator executable")
    parser.add_argument("--to-json", required=True, help="the zolm_to_json tool")
    parser.add_argument("--data", required=True,
                        help="folder of config-SHAPE-Nmb.zolm files (long also config-Nmb.zolm)")
    parser.add_argument("--shapes", default="long,short", help="shapes, each where files exist")
    parser.add_argument("--sizes", default="10,50,100",
                        help="sizes in MB, each where a file exists; memory at the largest found")
    parser.add_argument("--out", required=True, help="where to write the figures (JSON)")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    workdir = os.path.abspath(os.path.join(args.data, "http"))
    shutil.rmtree(workdir, ignore_errors=True)
    server = Server(workdir, args.bin)
    sizes = [int(size) for size in args.sizes.split(",")]
    results = {"transfers": {}, "memory": {}}
    try:
        for shape in args.shapes.split(","):
            found = [(mb, config) for mb in sizes
                     if (config := config_file(args.data, shape, mb)) is not None]
            if not found:
                log(f"no {shape} configurations of {args.sizes} MB in {args.data}; shape left out")
                continue
            results["transfers"][shape] = {}
            for mb, config in found:
                label = f"{mb}MB"
                payload = json_of(args.to_json, config, workdir, f"{shape}-{label}")
                server.start()
                results["transfers"][shape][label] = transfer_figures(
                    server, f"{shape} {label}", config, payload, args.repeat)
                server.stop()
            mb, config = found[-1]
            results["memory"][shape] = peak_memory(
                server, config, json_of(args.to_json, config, workdir, "memory")) | {"mb": mb}
    finally:
        server.stop()
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)
    shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
