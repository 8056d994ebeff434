#!/usr/bin/env python3
"""Writes docs/performance.md from the figures of one bench/run: the engine's Google Benchmark
JSON, the HTTP figures and the page timings, with the machine they were taken on and the
findings kept in bench/notes.md."""

import argparse
import json
import os
import platform
import re
import subprocess
from datetime import datetime, timezone

SIZES = ("1MB", "10MB", "100MB")


def load(path):
    with open(path) as f:
        return json.load(f)


def engine_figures(path):
    """{(group, name, size): {"ms": per iteration, "mbps": MB/s}} from Google Benchmark JSON."""
    figures = {}
    for run in load(path)["benchmarks"]:
        if run.get("run_type") == "aggregate" or "error_occurred" in run:
            continue
        group, name, size = run["name"].split("/")[:3]
        seconds = run["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[run["time_unit"]]
        figures[(group, name, size)] = {"ms": seconds * 1e3,
                                        "mbps": run.get("bytes_per_second", 0) / 1e6}
    return figures


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        memory = int(f.readline().split()[1]) * 1024
    return {"cores": os.cpu_count(), "cpu": cpu, "memory": memory,
            "kernel": platform.release(), "compiler": first_line(["g++", "--version"]),
            "chromium": first_line(["/usr/bin/chromium", "--version"]),
            "commit": first_line(["git", "rev-parse", "--short", "HEAD"]),
            "changed": subprocess.run(["git", "status", "--short", "--", "dsl", "service", "web",
                                       "log", "CMakeLists.txt"],
                                      capture_output=True, text=True).stdout.split("\n")}


def first_line(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


def spaced(label):
    """ "100MB" -> "100 MB" """
    return label.replace("MB", " MB")


def verdict(ok):
    return "yes" if ok else "**no**"


def ms(value):
    return f"{value:,.0f} ms" if value >= 100 else f"{value:.1f} ms" if value >= 1 \
        else f"{value:.2f} ms"


def rows_engine(e):
    rows = []
    for size in SIZES:
        parse, base = e.get(("reader", "parseDSL", size)), e.get(("reader", "baseline_memchr", size))
        if parse and base:
            ratio = parse["ms"] / base["ms"]
            rows.append((f"Reader `parseDSL`, {spaced(size)}", f"{parse['mbps']:,.0f} MB/s",
                         f"read + memchr line count: {base['mbps']:,.0f} MB/s", f"{ratio:.2f}×",
                         "≤ 4×", verdict(ratio <= 4)))
    rates = [e[("reader", "parseDSL", s)]["mbps"] for s in SIZES if ("reader", "parseDSL", s) in e]
    if len(rates) > 1:
        spread = min(rates) / max(rates)
        rows.append(("Reader throughput 1 → 100 MB",
                     " / ".join(f"{r:,.0f}" for r in rates) + " MB/s",
                     f"fastest size: {max(rates):,.0f} MB/s", f"slowest at {spread:.2f} of it",
                     "within 20 %", verdict(spread >= 0.8)))
        ratios = [e[("reader", "parseDSL", s)]["ms"] / e[("reader", "baseline_memchr", s)]["ms"]
                  for s in SIZES if ("reader", "baseline_memchr", s) in e]
        base = [e[("reader", "baseline_memchr", s)]["mbps"] for s in SIZES
                if ("reader", "baseline_memchr", s) in e]
        rows.append(("Reader time over its baseline, 1 / 10 / 100 MB",
                     " / ".join(f"{r:.1f}×" for r in ratios),
                     "baseline throughput " + " / ".join(f"{b:,.0f}" for b in base) + " MB/s",
                     f"baseline slowest at {min(base) / max(base):.2f}", "(information)", "—"))
    for size in SIZES:
        export, base = (e.get(("writer", "exportDSL", size)),
                        e.get(("writer", "baseline_write_fsync", size)))
        if export and base:
            ratio = export["ms"] / base["ms"]
            rows.append((f"Writer `exportDSL`, {spaced(size)}", f"{export['mbps']:,.0f} MB/s",
                         f"write + fsync of the same bytes: {base['mbps']:,.0f} MB/s",
                         f"{ratio:.2f}×", "≤ 3×", verdict(ratio <= 3)))
    whole, tag, on_disk, shape, parse = (
        e.get(("reader", key, "100MB")) for key in
        ("readFileBytes", "hashContent", "hashFile", "load_read_hash_parse", "parseDSL"))
    if whole and tag and on_disk and shape and parse:
        rows.append(("The load's ETag `hashContent`, 100 MB",
                     f"{ms(tag['ms'])} · {tag['mbps']:,.0f} MB/s",
                     f"whole-file read {ms(whole['ms'])}; read + hash + `parseDSLText` "
                     f"{ms(shape['ms'])} against `parseDSL` {ms(parse['ms'])}; a save's "
                     f"If-Match check `hashFile` {ms(on_disk['ms'])}",
                     f"{tag['ms'] / parse['ms']:.2f}× of `parseDSL`", "(information)", "—"))
    guard, export = (e.get(("guard", "findSaveProblem", "100MB")),
                     e.get(("writer", "exportDSL", "100MB")))
    if guard and export:
        rows.append(("Save guard `findSaveProblem` before the writer, 100 MB",
                     f"{ms(guard['ms'])} · {guard['mbps']:,.0f} MB/s",
                     f"`exportDSL` of the same blocks: {ms(export['ms'])}",
                     f"{guard['ms'] / export['ms']:.2f}×", "(information)", "—"))
    return rows


def rows_http(h):
    rows = []
    for size, transfer in h["transfers"].items():
        static = transfer["static"]["median"]
        for kind, path, limit in (("load", "/api/load", 2), ("save", "/api/save", 4)):
            value = transfer[kind]["median"]
            ratio = value / static
            binding = size == "100MB"
            rows.append((f"`{path}`, {spaced(size)} configuration "
                         f"({transfer['json_bytes'] / 1e6:.0f} MB of JSON)", ms(value * 1e3),
                         f"same JSON as static index.html: {ms(static * 1e3)}", f"{ratio:.2f}×",
                         f"≤ {limit}×" if binding else f"(≤ {limit}× at 100 MB)",
                         verdict(ratio <= limit) if binding else "—"))
    rate = h["rate"]
    ratio = rate["load"]["rps"] / rate["page"]["rps"]
    rows.append((f"Request rate of `/api/load`, sample ({rate['sample_bytes'] / 1e3:.0f} kB)",
                 f"{rate['load']['rps']:,.0f} req/s",
                 f"`/` page from memory: {rate['page']['rps']:,.0f} req/s", f"{ratio:.2f}×",
                 "≥ 0.5×", verdict(ratio >= 0.5)))
    if "cpu_per_request" in rate["load"]:
        load_cpu, page_cpu = rate["load"]["cpu_per_request"], rate["page"]["cpu_per_request"]
        rows.append(("Server CPU time per request: `/api/load` (sample) and `/`",
                     f"{load_cpu * 1e6:.0f} µs", f"`/`: {page_cpu * 1e6:.0f} µs",
                     f"{page_cpu / load_cpu:.2f}× (rate it allows)", "(information)", "—"))
    memory = h["memory"]
    for kind in ("load", "save"):
        ratio = memory[kind] / memory["file_bytes"]
        rows.append((f"Peak memory (VmHWM) during the 100 MB {kind}",
                     f"{memory[kind] / 1e6:,.0f} MB",
                     f"file size: {memory['file_bytes'] / 1e6:,.0f} MB", f"{ratio:.2f}×",
                     "≤ 4×", verdict(ratio <= 4)))
    return rows


def rows_page(p):
    rows = []
    category = p["category"]
    for label, figure, budget in (
            (f"Tree drawn after the start-up load ({p['blocks'] - 1:,} blocks; JSON arrived → "
             "`renderTree` done and laid out)", p["tree"]["drawn"], 50),
            (f"`openCategory` on a group of {category['cards']:,} blocks: every card built with "
             "its rows and laid out", category["complete"], 300),
            (f"`updatePreviewLive` per keystroke, block of {p['preview']['lines']:,} content "
             "lines (with layout)", p["preview"]["drawn"], 8)):
        value = figure["median"]
        rows.append((label, ms(value) + f" (p95 {ms(figure['p95'])})", f"budget {budget} ms",
                     f"{value / budget:.2f}×", f"≤ {budget} ms", verdict(value <= budget)))
    if category["firstCards"] < category["cards"]:
        first = category["drawn"]["median"]
        rows.insert(2, (f"`openCategory`: the first {category['firstCards']} cards shown "
                        "(the call itself and its layout; the rest follow in slices)",
                        ms(first), "budget 300 ms", f"{first / 300:.2f}×", "(information)", "—"))
    return rows


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def growth(e):
    header = ("Size", "parseDSL", "memchr baseline", "exportDSL", "write + fsync",
              "findSaveProblem", "encodeBlocksJSON", "decodeBlocksJSON")
    keys = (("reader", "parseDSL"), ("reader", "baseline_memchr"), ("writer", "exportDSL"),
            ("writer", "baseline_write_fsync"), ("guard", "findSaveProblem"),
            ("json", "encodeBlocksJSON"), ("json", "decodeBlocksJSON"))
    rows = []
    for size in SIZES:
        cells = [spaced(size)]
        for group, name in keys:
            figure = e.get((group, name, size))
            cells.append(f"{ms(figure['ms'])} · {figure['mbps']:,.0f} MB/s" if figure else "—")
        rows.append(cells)
    return table(header, rows)


def page_breakdown(p):
    t, c, v = p["tree"], p["category"], p["preview"]
    rows = [("Tree", ms(t["drawn"]["median"]), ms(t["parse"]["median"]) + " JSON.parse",
             ms(t["script"]["median"]), ms(t["layout"]["median"])),
            (f"Category \"{c['caption']}\", first {c['firstCards']} cards",
             ms(c["drawn"]["median"]), "—", ms(c["script"]["median"]),
             ms(c["layout"]["median"])),
            (f"Category \"{c['caption']}\", all {c['cards']:,} cards", ms(c["complete"]["median"]),
             "—", "—", "—"),
            (f"Preview ({v['keystrokes']} keystrokes)", ms(v["drawn"]["median"]), "—",
             ms(v["script"]["median"]), ms(v["drawn"]["median"] - v["script"]["median"]))]
    return table(("Page figure (median)", "total", "parse", "script", "style + layout"), rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("engine", "http", "page", "notes", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--waited", type=float, default=0)
    parser.add_argument("--load-before", default="")
    args = parser.parse_args()

    e, h, p, m = engine_figures(args.engine), load(args.http), load(args.page), machine()
    rows = rows_engine(e) + rows_http(h) + rows_page(p)
    missed = [row[0] for row in rows if row[5] == "**no**"]
    with open(args.notes) as f:
        notes = f.read().strip()
    with open("/proc/loadavg") as f:
        load_after = " ".join(f.read().split()[:3])

    changed = [line.split()[-1] for line in m["changed"] if line.strip()]
    tree = ("with uncommitted changes in " + ", ".join(f"`{c}`" for c in changed)) if changed \
        else "with no uncommitted changes in the program's sources"
    waited = (f", besides {args.waited / 60:.1f} minutes of waiting for port 8089 while tests "
              "held it") if args.waited >= 30 else ""
    doc = f"""# Performance

Generated by `bench/run` on {datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC at commit {m['commit']},
{tree}. Do not edit by hand: the findings at the end come from `bench/notes.md`. Benchmarks are
not tests: nothing in CI runs them or fails on a timing.

**Machine:** {m['cores']} cores ({m['cpu']}), {m['memory'] / (1 << 30):.1f} GiB memory, Linux
{m['kernel']}; {m['compiler']}; {m['chromium']}. Load average before the run
{args.load_before or '—'}, after it {load_after}. The whole run took {args.seconds / 60:.1f}
minutes{waited}.

**Inputs:** configurations made by `bench/generate.py --seed 42` of 1, 10 and 100 MB (10^6
bytes) from the block shapes of the sample configuration; for the page, one of 10,000 blocks
whose first document holds 1,000 content lines; for the request rate, `examples/main.zolm`.
Every ratio compares two figures measured in the same run, on the same bytes, by the same
binary or server process.

## Figures against the targets

Ratios are time over baseline time (for rates: rate over baseline rate; for memory: peak over
file size; for the page: time over the budget).

{table(("Figure", "Measured", "Baseline", "Ratio", "Target", "Met"), rows)}

Targets missed in this run: {", ".join(missed) if missed else "none"}.

## How cost grows from 1 to 100 MB

Time per operation and throughput (MB/s of the configuration file, or of the JSON for the two
JSON halves). Linear cost shows as the same MB/s at every size.

{growth(e)}

HTTP transfers (median of {len(next(iter(h["transfers"].values()))["load"]["seconds"])} rounds of
load, static page and save, fresh connection per request, client on the same machine):

{table(("Size", "/api/load", "static JSON", "/api/save"),
       [(spaced(size), ms(t["load"]["median"] * 1e3), ms(t["static"]["median"] * 1e3),
         ms(t["save"]["median"] * 1e3)) for size, t in h["transfers"].items()])}

## Page timings, broken down

Timed with `performance.now()` inside the page (wrappers installed from outside; the page is
unchanged); "style + layout" is the forced layout right after the call.

{page_breakdown(p)}

## Method

- Engine: `zolm_bench --data=bench/out` of the release build (Google Benchmark, real time). The
  reader's baseline opens the file, reads it through a 1 MiB buffer and counts LFs with
  `memchr`; the writer's baseline writes the bytes that `exportDSL` produced to a fresh file in
  one `write` and `fsync`s it. The save guard `findSaveProblem` runs over the blocks that the
  writer writes and is set against `exportDSL`, the step it precedes in every save (its MB/s
  count the bytes written). The 100 MB cases run 3 iterations, the 10 MB cases at least 1 s,
  the 1 MB cases at least 0.5 s.
- HTTP: `bench/http_bench.py` copies `zolm-configurator` into a folder of its own, starts it
  under `flock /tmp/zolm-port-8089.lock`, and times whole exchanges (first byte sent to last byte
  received) on fresh connections; the static baseline is the same server answering `/` with the
  same JSON bytes placed as `index.html` in its working directory. The request rate is the median
  of three alternating `wrk -t1 -c4` runs of 3 s on each path; wrk shares the two cores with the
  server, so the server's own CPU time per request (from `/proc/<pid>/stat`) is given as well.
  Peak memory is VmHWM of a freshly started process after one load, then of another after one
  save.
- Page: `bench/page_bench.mjs` drives Debian's Chromium (headless, playwright-core) on the
  page as the build assembles it from `web/`, serving the page and the JSON by request
  interception.

## Findings

{notes}
"""
    with open(args.out, "w") as f:
        f.write(doc)


if __name__ == "__main__":
    main()
