#!/usr/bin/env python3
"""HTTP figures of the real configurator, each next to a baseline from the same server process.

  * /api/load (as it is, and compressed: curl --compressed) and /api/save of the configurations
    of each shape and size (config-SHAPE-Nmb.zolm; the long shape's may also be config-Nmb.zolm),
    next to fetching the same JSON bytes as the override page "index.html" (a static file served
    by the same server) and to a durable write of the configuration's bytes (zolm_durable_write:
    write, fsync, rename, folder fsync);
  * the peak memory (VmHWM) of a fresh process during one load and during one save of the largest
    configuration of each shape.

Every request is timed by curl (`-w %{time_total}`) on a fresh connection: a client of Python's
own reads too slowly to show the service's times. With --before-bin an older executable is
measured the same way in the same run. The figures go out as {"transfers": {SHAPE: {"NMB":
...}}, "memory": {SHAPE: {...}}} and, for the older executable, "before" and "before_memory".

Run it under `flock /tmp/zolm-port-8089.lock`: it starts the executable on the fixed port 8089.
The executable is copied into DATA/http/ with its own dsl_scripts folder, so no configuration of
the user's is touched; its working directory is DATA/http/www, where the override page goes.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

HOST, PORT = "127.0.0.1", 8089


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


def curl(*args):
    """One request by curl on a fresh connection: (seconds, status, bytes received). curl's own
    clock runs from the start of the request to the last byte of the answer."""
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w",
                          "%{time_total} %{http_code} %{size_download}", *args],
                         capture_output=True, text=True, check=True).stdout.split()
    return float(out[0]), int(out[1]), int(out[2])


def fetch(*args):
    """The body of one answer as curl received (and, with --compressed, decoded) it."""
    return subprocess.run(["curl", "-s", "-f", *args], capture_output=True, check=True).stdout


def url(path):
    return f"http://{HOST}:{PORT}{path}"


def expect(status, wanted, what):
    if status != wanted:
        sys.exit(f"{what}: status {status}, expected {wanted}")


def block_keys(json_bytes):
    return [(block["id"], block["type"], block["name"]) for block in json.loads(json_bytes)]


def transfer_figures(server, label, config, json_bytes, repeat, durable, exact=True):
    """Load (plain and compressed), static page, save and the durable write of one
    configuration, interleaved round by round. Without `exact` (an older executable, whose reader
    may give a block's comments a little differently) the executable's own load answer, checked to
    hold the same blocks, is the static page's and the save's bytes."""
    shutil.copyfile(config, server.config)
    if not exact:
        answer = fetch(url("/api/load"))
        if block_keys(answer) != block_keys(json_bytes):
            sys.exit(f"/api/load {label}: the older executable's answer holds other blocks")
        json_bytes = answer
    server.set_page(json_bytes)
    body = os.path.join(os.path.dirname(server.app), "body.json")
    with open(body, "wb") as f:
        f.write(json_bytes)
    for what, args in (("/api/load", [url("/api/load")]),
                       ("/api/load, compressed", ["--compressed", url("/api/load")]),
                       ("static page", [url("/")])):
        if fetch(*args) != json_bytes:
            sys.exit(f"{what} {label}: answer differs from the encoder's JSON")
    target = os.path.join(os.path.dirname(server.app), "durable", "main.zolm")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    times = {"load": [], "load_compressed": [], "static": [], "save": [], "durable": []}
    compressed_bytes = 0
    for _ in range(repeat):
        for kind, args in (("load", [url("/api/load")]),
                           ("load_compressed", ["--compressed", url("/api/load")]),
                           ("static", [url("/")]),
                           ("save", ["-H", "Expect:", "-H", "Content-Type: application/json",
                                     "--data-binary", "@" + body, url("/api/save")])):
            elapsed, status, received = curl(*args)
            expect(status, 200, f"{kind} {label}")
            times[kind].append(elapsed)
            if kind == "load_compressed":
                compressed_bytes = received
        written = subprocess.run([durable, config, target], capture_output=True, text=True,
                                 check=True).stdout.split()
        times["durable"].append(float(written[0]))
    with open(config, "rb") as original, open(server.config, "rb") as saved:
        if original.read() != saved.read():
            log(f"note: saving {label} changed the file (it was not in the writer's layout)")
    log(f"{label}: " + ", ".join(f"{k} {statistics.median(v) * 1000:.0f} ms"
                                  for k, v in times.items()))
    return {kind: {"seconds": values, "median": statistics.median(values)}
            for kind, values in times.items()} | {"json_bytes": len(json_bytes),
                                                  "compressed_bytes": compressed_bytes,
                                                  "file_bytes": os.path.getsize(config)}


def peak_memory(server, config, json_bytes):
    """VmHWM of a fresh process across one load, then of another across one save."""
    shutil.copyfile(config, server.config)
    server.set_page(None)
    figures = {"file_bytes": os.path.getsize(config)}
    body = os.path.join(os.path.dirname(server.app), "body.json")
    with open(body, "wb") as f:
        f.write(json_bytes)
    for kind, path, payload in (("load", "/api/load", None), ("save", "/api/save", body)):
        server.start()
        figures["idle_rss"] = server.status("VmRSS")
        args = [url(path)]
        if payload:
            args = ["-H", "Expect:", "--data-binary", "@" + payload] + args
        _, status, _ = curl(*args)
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
    parser.add_argument("--before-bin",
                        help="an older zolm-configurator, measured the same way in the same run")
    parser.add_argument("--to-json", required=True, help="the zolm_to_json tool")
    parser.add_argument("--durable-write", required=True, help="the zolm_durable_write tool")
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
    binaries = [("transfers", "memory", args.bin)]
    if args.before_bin:
        binaries.append(("before", "before_memory", args.before_bin))
    sizes = [int(size) for size in args.sizes.split(",")]
    results = {}
    for key, memory_key, binary in binaries:
        server = Server(os.path.join(workdir, key), binary)
        results[key], results[memory_key] = {}, {}
        try:
            for shape in args.shapes.split(","):
                found = [(mb, config) for mb in sizes
                         if (config := config_file(args.data, shape, mb)) is not None]
                if not found:
                    log(f"no {shape} configurations of {args.sizes} MB in {args.data}; "
                        "shape left out")
                    continue
                results[key][shape] = {}
                for mb, config in found:
                    label = f"{mb}MB"
                    payload = json_of(args.to_json, config, workdir, f"{shape}-{label}")
                    server.start()
                    log(f"{key}:")
                    results[key][shape][label] = transfer_figures(
                        server, f"{shape} {label}", config, payload, args.repeat,
                        args.durable_write, exact=key == "transfers")
                    server.stop()
                mb, config = found[-1]
                results[memory_key][shape] = peak_memory(
                    server, config, json_of(args.to_json, config, workdir, "memory")) | {"mb": mb}
        finally:
            server.stop()
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)
    shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
