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
    if value is None:  # not measured in this run (the page parses its JSON in a worker)
        return "—"
    return f"{value:,.0f} ms" if value >= 100 else f"{value:.1f} ms" if value >= 1 \
        else f"{value:.2f} ms"


SHAPES = (("long", ""), ("short", "short-"))  # configuration shape, prefix of its size labels


def shape_name(shape):
    return {"long": "long lines", "short": "short lines"}[shape]


def rows_engine(e):
    rows = []
    for shape, prefix in SHAPES:
        for size in SIZES:
            label = prefix + size
            parse, base = e.get(("reader", "readAndParse", label)), e.get(("reader", "baseline_memchr", label))
            if parse and base:
                ratio = parse["ms"] / base["ms"]
                rows.append((f"Reader `readFileBytes` + `parseDSLText`, {spaced(size)}, {shape_name(shape)}",
                             f"{parse['mbps']:,.0f} MB/s",
                             f"read + memchr line count: {base['mbps']:,.0f} MB/s", f"{ratio:.2f}×",
                             "≤ 3×", verdict(ratio <= 3)))
    for shape, prefix in SHAPES:
        for size in SIZES:
            label = prefix + size
            export, base = (e.get(("writer", "exportDSL", label)),
                            e.get(("writer", "baseline_write_fsync", label)))
            if export and base:
                ratio = export["ms"] / base["ms"]
                rows.append((f"Writer `exportDSL`, {spaced(size)}, {shape_name(shape)}",
                             f"{export['mbps']:,.0f} MB/s",
                             f"write + fsync of the same bytes: {base['mbps']:,.0f} MB/s",
                             f"{ratio:.2f}×", "≤ 3×", verdict(ratio <= 3)))
    for shape, prefix in SHAPES:
        label = prefix + "100MB"
        whole, tag, on_disk, load, parse = (
            e.get(("reader", key, label)) for key in
            ("readFileBytes", "hashContent", "hashFile", "load_read_hash_parse", "readAndParse"))
        if whole and tag and on_disk and load and parse:
            rows.append(information_row(
                f"The load's ETag `hashContent`, 100 MB, {shape_name(shape)}", tag,
                f"whole-file read {ms(whole['ms'])}; read + hash + `parseDSLText` "
                f"{ms(load['ms'])} against read + parse {ms(parse['ms'])}; a save's "
                f"If-Match check `hashFile` {ms(on_disk['ms'])}",
                parse, " of read + parse"))
        guard, export = (e.get(("guard", "findSaveProblem", label)),
                         e.get(("writer", "exportDSL", label)))
        if guard and export:
            rows.append(information_row(
                f"Save guard `findSaveProblem` before the writer, 100 MB, {shape_name(shape)}",
                guard, f"`exportDSL` of the same blocks: {ms(export['ms'])}", export))
        views, parser = (e.get(("json", "decodeBlockViewsJSON", label)),
                         e.get(("json", "baseline_parser_in_place", label)))
        if views and parser:
            rows.append(information_row(
                f"The save's decoding in place, 100 MB, {shape_name(shape)}", views,
                f"Boost.JSON's parser doing the same: {ms(parser['ms'])}", parser))
    return rows


def information_row(title, measured, baseline_text, baseline, ratio_suffix=""):
    """A row without a target: the time and speed measured, and its ratio to a baseline."""
    return (title, f"{ms(measured['ms'])} · {measured['mbps']:,.0f} MB/s", baseline_text,
            f"{measured['ms'] / baseline['ms']:.2f}×{ratio_suffix}", "(information)", "—")


def http_ratios(t):
    """The three service figures of one configuration: the load and the compressed load over the
    static delivery of the same JSON, the save over static delivery plus a durable write."""
    static, durable = t["static"]["median"], t["durable"]["median"]
    return {"load": t["load"]["median"] / static,
            "load_compressed": t["load_compressed"]["median"] / static,
            "save": t["save"]["median"] / (static + durable)}


def binding_size(size):
    return int(size.removesuffix("MB")) >= 50


def rows_http(h):
    rows = []
    for shape, transfers in h["transfers"].items():
        for size, t in transfers.items():
            static, durable = t["static"]["median"], t["durable"]["median"]
            ratios = http_ratios(t)
            what = f"{spaced(size)}, {shape_name(shape)} ({t['json_bytes'] / 1e6:.0f} MB of JSON)"
            binding = binding_size(size)
            for kind, path, baseline, base, limit in (
                    ("load", "`/api/load`", "same JSON as static index.html", static, 1.5),
                    ("save", "`/api/save`",
                     f"static index.html {ms(static * 1e3)} + durable write {ms(durable * 1e3)}",
                     static + durable, 1.25)):
                ratio = ratios[kind]
                rows.append((f"{path}, {what}", ms(t[kind]["median"] * 1e3),
                             f"{baseline}: {ms(base * 1e3)}" if kind == "load" else baseline,
                             f"{ratio:.2f}×",
                             f"≤ {limit}×" if binding else f"(≤ {limit}× from 50 MB)",
                             verdict(ratio <= limit) if binding else "—"))
            if t.get("compressed_bytes"):
                rows.append((f"`/api/load` compressed (curl --compressed), {what}",
                             f"{ms(t['load_compressed']['median'] * 1e3)}, "
                             f"{t['compressed_bytes'] / 1e6:.1f} MB sent",
                             f"same JSON as static index.html: {ms(static * 1e3)}",
                             f"{ratios['load_compressed']:.2f}×", "(information)", "—"))
    for shape, memory in h["memory"].items():
        for kind in ("load", "save"):
            ratio = memory[kind] / memory["file_bytes"]
            rows.append((f"Peak memory (VmHWM) during the {memory['mb']} MB {kind}, "
                         f"{shape_name(shape)}", f"{memory[kind] / 1e6:,.0f} MB",
                         f"file size: {memory['file_bytes'] / 1e6:,.0f} MB", f"{ratio:.2f}×",
                         "≤ 2×", verdict(ratio <= 2)))
    return rows


def http_table(h):
    """Every HTTP figure per configuration; with an older executable measured in the same run,
    its figures beside."""
    runs = [("", h["transfers"])] + ([("before: ", h["before"])] if h.get("before") else [])
    rows = []
    for shape, sizes in h["transfers"].items():
        for size in sizes:
            for label, transfers in runs:
                t = transfers.get(shape, {}).get(size)
                if not t:
                    continue
                r = http_ratios(t)
                rows.append((f"{label}{spaced(size)}, {shape_name(shape)}",
                             ms(t["load"]["median"] * 1e3),
                             ms(t["load_compressed"]["median"] * 1e3),
                             ms(t["static"]["median"] * 1e3), ms(t["save"]["median"] * 1e3),
                             ms(t["durable"]["median"] * 1e3), f"{r['load']:.2f}×",
                             f"{r['load_compressed']:.2f}×", f"{r['save']:.2f}×"))
    table_text = table(("Configuration", "/api/load", "compressed", "static JSON", "/api/save",
                        "durable write", "load ÷ static", "compressed ÷ static",
                        "save ÷ (static + durable)"), rows)
    memory = ""
    if h.get("before_memory"):
        memory = "\n\nPeak memory (VmHWM) of the older executable: " + "; ".join(
            f"{shape_name(shape)}, {m['mb']} MB: load {m['load'] / 1e6:,.0f} MB, save "
            f"{m['save'] / 1e6:,.0f} MB" for shape, m in h["before_memory"].items()) + "."
    return table_text + memory


def rows_page(p):
    rows = []
    category = p["category"]
    for label, figure, budget in (
            (f"Tree drawn after the start-up load ({p['blocks'] - 1:,} blocks; JSON arrived → "
             "`renderTree` done and laid out)", p["tree"]["drawn"], 50),
            (f"`openCategory` on a group of {category['cards']:,} blocks: to the end of the first "
             f"frame (the {category['drawnCards']} cards near the visible part drawn)", category["frame"], 300),
            (f"`updatePreviewLive` per keystroke, block of {p['preview']['lines']:,} content "
             "lines (with layout)", p["preview"]["drawn"], 8)):
        value = figure["median"]
        rows.append((label, ms(value) + f" (p95 {ms(figure['p95'])})", f"budget {budget} ms",
                     f"{value / budget:.2f}×", f"≤ {budget} ms", verdict(value <= budget)))
    return rows + rows_checks(p.get("checks")) + rows_large_category(p.get("largeCategory"))


def rows_large_category(c):
    """The group with the most cards on the large configuration: opening and scrolling it, against
    an older page measured in the same run when there is one."""
    if not c or "after" not in c:
        return []
    a, b = c["after"], c.get("before")
    label = f"\"{a['caption']}\", {a['cards']:,} cards ({a['blocks'] - 1:,} blocks)"
    rows = []
    value = a["open"]["median"]
    rows.append((f"Category of the most cards opened, to its first frame: {label}",
                 ms(value) + f" (p95 {ms(a['open']['p95'])})",
                 f"older page: {ms(b['open']['median'])}" if b else "budget 100 ms",
                 f"{value / b['open']['median']:.2f}×" if b else f"{value / 100:.2f}×", "≤ 100 ms",
                 verdict(value <= 100)))
    fps = a["fps"]["median"]
    rows.append((f"Category of the most cards scrolled (scripted scroll, frame time median "
                 f"{ms(a['frameTime']['median'])}, p95 {ms(a['frameTime']['p95'])}): {label}",
                 f"{fps:.1f} frames/s", f"older page: {b['fps']['median']:.1f} frames/s" if b else "—",
                 f"{fps / b['fps']['median']:.2f}×" if b else "—", "≥ 50 frames/s", verdict(fps >= 50)))
    return rows


def rows_checks(c):
    """The page's checks on the large configuration, against their budgets."""
    if not c:
        return []
    blocks = f"{c['blocks'] - 1:,} blocks, {c['jsonBytes'] / 1e6:.0f} MB of JSON"
    rows = []
    for label, figure, budget in (
            (f"Structure check of every block after the load ({blocks}; `checkStructureOfAll`)",
             c["load"], 100),
            (f"Full configuration check ({blocks}): structure, references, objects by name, the "
             "\"Проверка конфигурации\" panel drawn (its first slice of groups)", c["full"], 200),
            (f"Structure check per keystroke, block of {c['keystroke']['lines']:,} content lines",
             c["keystroke"]["check"], 3),
            ("Check update after an applied edit of one block (panel open)", c["edited"], 20),
            ("Check update after renaming one block (panel open)", c["renamed"], 20)):
        value = figure["median"]
        rows.append((label, ms(value) + f" (p95 {ms(figure['p95'])})", f"budget {budget} ms",
                     f"{value / budget:.2f}×", f"≤ {budget} ms", verdict(value <= budget)))
    return rows + rows_grouped_panel(c.get("grouped"), blocks)


def rows_grouped_panel(g, blocks):
    """The check panel in groups: built in slices after a full check, and updated after a change."""
    if not g:
        return []
    shown = g["shown"]["median"]
    longest = g["longestPiece"]["median"]
    changes = (g["created"], g["deleted"])
    long_tasks = sum(len(tasks) for tasks in g["longTasks"]) + sum(len(c["longTasks"]) for c in changes)
    up_to_date = max(c["upToDate"] for c in changes)
    return [
        (f"Check panel in groups after a full check ({blocks}; the click on the summary → every group "
         "built in slices and drawn)", ms(shown) + f" (p95 {ms(g['shown']['p95'])})",
         f"the content lines counted: {g['shownOverLines']['median']:.1f}× that baseline", f"{shown / 1000:.2f}×",
         "≤ 1,000 ms", verdict(shown <= 1000)),
        ("Longest piece of the grouped panel's work while it is built (median of the rounds' longest; each "
         "piece a task of its own)",
         ms(longest) + f" (pieces p95 {ms(g['piece']['p95'])}, max {ms(g['longestPiece']['max'])}; "
         f"after creating and deleting the object its largest group misses "
         f"{ms(max(c['longestPiece'] for c in changes))}; {long_tasks} tasks over 50 ms meanwhile)",
         "budget 50 ms", f"{longest / 50:.2f}×", "≤ 50 ms", verdict(longest <= 50)),
        ("Grouped panel up to date after the object its largest group misses was created or deleted "
         "(every reference to that name read again)", ms(up_to_date),
         f"the change's own task (the checks and the first piece): {ms(max(c['task'] for c in changes))}", "—",
         "(information)", "—"),
    ]


def rows_large_page(p):
    """The figures of the large configurations of short lines (absent from older page runs)."""
    rows = []
    large, huge = p.get("large"), p.get("huge")

    def budget_row(label, figure, budget, cpu=None):
        value = figure["median"]
        measured = ms(value) + f" (p95 {ms(figure['p95'])}, max {ms(figure['max'])})"
        if cpu:
            measured += f"; CPU {ms(cpu['median'])} (p95 {ms(cpu['p95'])})"
        return (label, measured, f"budget {budget:,} ms", f"{value / budget:.2f}×", f"≤ {budget:,} ms",
                verdict(value <= budget))

    for config in (large, huge):
        if not config:
            continue
        size = f"{config['fileBytes'] / 1e6:.0f} MB, {config['blocks'] - 1:,} blocks of short lines"
        rows.append(budget_row(f"Tree drawn after the JSON is parsed ({size}; `renderTree` and "
                               "its layout)", config["afterParse"], 100))
    if large:
        size = f"{large['fileBytes'] / 1e6:.0f} MB, {large['blocks'] - 1:,} blocks"
        rows.append(budget_row(f"From opening the page to the tree shown ({size}, served by the "
                               "configurator)", large["openToTree"], 1500))
        rows.append(budget_row(f"Opening one block ({size}; `openBlock` with its layout, entry "
                               "scrolled into sight)", large["open"], 16, large.get("openCpu")))
        rows.append(budget_row(f"Applying a renamed block ({size}; `saveActiveBlock` with its "
                               "layout)", large["apply"], 16, large.get("applyCpu")))
        for kind, label in (("name", "a name"), ("content", "content lines")):
            search = large["search"][kind]
            rows.append(budget_row(f"Search keystroke, query matching {label} ({size}; "
                                   f"\"{search['query']}\" typed key by key, each key to the "
                                   "tree laid out)", search["keystroke"], 50, search.get("cpu")))
        if "export" in large:
            rows.append(budget_row(f"Export from the click to the answer shown ({size}; the page's "
                                   "checks, the JSON, the upload, the service's save)", large["export"], 2000))
            for key, when in (("heapAfterLoad", "after the load"), ("heapAfterExport", "after the load and the exports")):
                ratio = large[key] / large["fileBytes"]
                rows.append((f"JavaScript heap {when}, after a full collection ({size})",
                             f"{large[key] / 1e6:,.0f} MB", f"file {large['fileBytes'] / 1e6:,.0f} MB",
                             f"{ratio:.2f}×", "≤ 3×", verdict(ratio <= 3)))
    return rows


def rows_history(p):
    """The version history on the large configuration: comparing a version of the file's size
    (against the same figure of an older page, when the run had one) and the versions' counts."""
    history = p.get("history")
    if not history:
        return []
    after, before = history["after"], history.get("before")
    rows = []
    for label, key, target in (
            ("Comparing a version of the 50 MB configuration with the page, from the click to the "
             "comparison shown", "compare", 1000),
            ("Longest task while a version of the 50 MB configuration is compared", "longestTask", 50),
            ("Longest time between two frames while a version of the 50 MB configuration is compared",
             "longestFrameGap", 50)):
        figure = after[key]
        measured = ms(figure["median"]) + f" (min {ms(figure['min'])}, max {ms(figure['max'])})"
        baseline = f"older page: {ms(before[key]['median'])}" if before else "—"
        ratio = f"{figure['median'] / before[key]['median']:.2f}×" if before else "—"
        rows.append((label, measured, baseline, ratio, f"≤ {target:,} ms", verdict(figure["median"] <= target)))
    if after.get("countsFirst"):
        rows.append(("Each version's count of changed objects filled in, two versions of the 50 MB "
                     "configuration (the list itself shown first)", ms(after["countsFirst"]["median"]),
                     f"asked again (kept): {ms(after['countsAgain']['median'])}",
                     f"{after['countsFirst']['median'] / after['countsAgain']['median']:.1f}×",
                     "(information)", "—"))
    return rows


def large_page_breakdown(p):
    rows = []
    for key in ("large", "huge"):
        config = p.get(key)
        if not config:
            continue
        rows.append((f"{config['file']} ({config['blocks'] - 1:,} blocks)",
                     ms(config["firstByteAt"]["median"]), ms(config["bodyAt"]["median"]),
                     ms(config["arrivedAt"]["median"]), ms(config["parse"]["median"]),
                     ms(config["script"]["median"]), ms(config["layout"]["median"]),
                     ms(config["openToTree"]["median"])))
    if not rows:
        return ""
    extra = ""
    large = p.get("large")
    if large:
        searches = large["search"]
        extra = ("\n\nThe CPU figures in the table above are the CPU time of the page's renderer main "
                 "thread during the operation (from `/proc`), less that of an empty round trip of "
                 "the measuring: on this shared machine they tell what an operation costs the page "
                 "when the wall time also holds waiting for the processor. They include idle-time "
                 "work that ran meanwhile (the search index's check after an applied edit)."
                 f"\n\nThe search index of the {large['blocks'] - 1:,} blocks was complete "
                 f"{ms(large['searchIndex'])} after the tree was shown (built in idle time). Long "
                 f"tasks (50 ms or more) while typing: {searches['name']['longTasks']} for the "
                 f"name query, {searches['content']['longTasks']} for the content query; their "
                 f"last keystrokes showed \"{searches['name']['found']}\" and "
                 f"\"{searches['content']['found']}\".")
    return ("\n\nStart-up of the large configurations: the first three columns are moments after "
            "the start of the navigation (the first byte of `/api/load` comes when the "
            "configurator has read the file and encoded it), the next three durations, the last "
            "the moment the frame that shows the tree is done:\n\n" +
            table(("Configuration", "first byte of the answer", "its last byte",
                   "its text decoded", "JSON.parse", "renderTree", "its layout", "tree shown"),
                  rows) + extra)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def growth(e):
    header = ("Size", "read + parseDSLText", "memchr baseline", "exportDSL", "write + fsync",
              "findSaveProblem", "encodeBlocksJSON", "decodeBlocksJSON")
    keys = (("reader", "readAndParse"), ("reader", "baseline_memchr"), ("writer", "exportDSL"),
            ("writer", "baseline_write_fsync"), ("guard", "findSaveProblem"),
            ("json", "encodeBlocksJSON"), ("json", "decodeBlocksJSON"))
    rows = []
    for shape, prefix in SHAPES:
        for size in SIZES:
            if not any((group, name, prefix + size) in e for group, name in keys):
                continue
            cells = [f"{spaced(size)}, {shape_name(shape)}"]
            for group, name in keys:
                figure = e.get((group, name, prefix + size))
                cells.append(f"{ms(figure['ms'])} · {figure['mbps']:,.0f} MB/s" if figure else "—")
            rows.append(cells)
    return table(header, rows)


def page_breakdown(p):
    t, c, v = p["tree"], p["category"], p["preview"]
    rows = [("Tree", ms(t["drawn"]["median"]), ms(t["parse"]["median"]) + (" JSON.parse" if t["parse"]["median"] is not None else ""),
             ms(t["script"]["median"]), ms(t["layout"]["median"])),
            (f"Category \"{c['caption']}\", {c['cards']:,} cards ({c['drawnCards']} drawn)",
             ms(c["drawn"]["median"]), "—", ms(c["script"]["median"]),
             ms(c["layout"]["median"])),
            (f"Category \"{c['caption']}\", to the first frame", ms(c["frame"]["median"]),
             "—", "—", "—"),
            (f"Preview ({v['keystrokes']} keystrokes)", ms(v["drawn"]["median"]), "—",
             ms(v["script"]["median"]), ms(v["drawn"]["median"] - v["script"]["median"]))]
    text = table(("Page figure (median)", "total", "parse", "script", "style + layout"), rows)
    c = p.get("checks")
    if c:
        base = c["lineCount"]["median"]
        text += (f"\n\nChecks on {c['blocks'] - 1:,} blocks ({c['jsonBytes'] / 1e6:.0f} MB of JSON, "
                 f"{c['contentLines']:,} content lines; counting those lines with `indexOf`, the "
                 f"baseline measured in each round, takes {ms(base)}): the structure check after the "
                 f"load {c['loadOverLines']['median']:.1f}× that baseline, the full check with the panel "
                 f"{c['fullOverLines']['median']:.1f}× (medians of the rounds' ratios). "
                 f"{c['references']:,} references read, {c['danglingReferences']:,} of them to objects that "
                 f"do not exist, {c['duplicateRecords']:,} objects sharing a name with one of their type, "
                 f"{c['structureProblems']:,} blocks with structure problems"
                 + (f"; the panel draws the first {c['grouped']['groupsDrawn']} groups of references, "
                    f"the largest \"{c['grouped']['titles'][0]}\"" if c.get("grouped") else "")
                 + f". Structure check after the load {ms(c['load']['median'])}, "
                 f"full check with the panel {ms(c['full']['median'])}.")
    return text


def compared_pages(p):
    """The page under test against an older page, in turns on the same configurations
    (page_bench.mjs --compare-with): what a user waits for, and the long tasks."""
    compared = p.get("compared")
    if not compared:
        return ""
    budgets = {"sample": {"tree": 300}, "large": {"tree": 1000, "searchFirst": 50, "searchComplete": 300,
                                                   "export": 1500}}
    figures = (("tree", "navigation → tree shown"), ("contents", "navigation → every block's texts in"),
               ("longTasks", "long tasks (≥ 50 ms) until the checks are done"),
               ("longestTask", "longest task until the checks are done"),
               ("longestAfterTree", "longest task after the tree is shown"),
               ("searchFirst", "search, a whole name entered at once → its entry shown"),
               ("searchComplete", "search, the same → complete result (content matches too)"),
               ("export", "export, click → answer"), ("exportLongest", "longest task during the export"),
               ("heapAfterExport", "JS heap after load and export (after a full collection)"))
    out = []
    for key, runs in compared.items():
        after, before = runs.get("after"), runs.get("before")
        if not after or not before:
            continue
        rows = []
        for figure, title in figures:
            if figure not in after:
                continue
            a, b = after[figure]["median"], before[figure]["median"]
            if figure.startswith("heap"):
                text = lambda v: f"{v / 1e6:.0f} MB"
            elif figure == "longTasks":
                text = lambda v: f"{v:.0f}"
            else:
                text = ms
            budget = budgets.get(key, {}).get(figure)
            ratio = f"{a / b:.2f}×" if b else "—"
            rows.append((title, text(a), text(b), ratio, ms(budget) if budget else "—",
                         verdict(a <= budget) if budget else "—"))
        gzip = after.get("gzip")
        note = ""
        if gzip:
            note = (f"\n\nThe export's body, {gzip['bytes'] / 1e6:.1f} MB of JSON, gzipped by `CompressionStream` in the "
                    f"page: {gzip['gzipBytes'] / 1e6:.1f} MB in {ms(gzip['gzipMs'])}.")
        turns = len(after.get("rounds", []))
        out.append(f"\n\n**{key.capitalize()}** ({after['blocks']:,} blocks; medians of {turns} start-ups of each page, "
                   f"taken in turns; page {after['pageBytes']:,} bytes after, {before['pageBytes']:,} before):\n\n" +
                   table(("Figure", "After", "Before", "After ÷ before", "Target", "Met"), rows) + note)
    if not out:
        return ""
    return ("\n\n## The page against the page before it\n\nTimed inside the page from the start of the navigation, "
            "the configurator serving both pages, in turns in one run." + "".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("engine", "http", "page", "notes", "out"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--waited", type=float, default=0)
    parser.add_argument("--load-before", default="")
    args = parser.parse_args()

    e, h, p, m = engine_figures(args.engine), load(args.http), load(args.page), machine()
    rows = rows_engine(e) + rows_http(h) + rows_page(p) + rows_large_page(p) + rows_history(p)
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
    before_note = ("; \"before:\" rows are the older executable, measured in the same run"
                   if h.get("before") else "")
    doc = f"""# Performance

Generated by `bench/run` on {datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC at commit {m['commit']},
{tree}. Do not edit by hand: the findings at the end come from `bench/notes.md`. Benchmarks are
not tests: nothing in CI runs them or fails on a timing.

**Machine:** {m['cores']} cores ({m['cpu']}), {m['memory'] / (1 << 30):.1f} GiB memory, Linux
{m['kernel']}; {m['compiler']}; {m['chromium']}. Load average before the run
{args.load_before or '—'}, after it {load_after}. The whole run took {args.seconds / 60:.1f}
minutes{waited}.

**Inputs:** configurations made by `bench/generate.py --seed 42` in two shapes: long lines (the
default: the block shapes of the sample configuration, whose large print forms have long lines)
of 1, 10 and 100 MB (10^6 bytes), and short lines (`--shape short`, about 40 bytes a line, as
typical configurations are) of 10, 50 and 100 MB; for the page, one of 10,000 blocks whose first
document holds 1,000 content lines, and short-line ones of 50 and 100 MB, about 80,000 and
160,000 blocks.
Every ratio compares two figures measured in the same run, on the same bytes, by the same
binary or server process.

## Figures against the targets

Ratios are time over baseline time (for memory: peak over file size; for the page: time over the
budget).

{table(("Figure", "Measured", "Baseline", "Ratio", "Target", "Met"), rows)}

Targets missed in this run: {", ".join(missed) if missed else "none"}.

## How cost grows from 1 to 100 MB

Time per operation and throughput (MB/s of the configuration file, or of the JSON for the two
JSON halves). Linear cost shows as the same MB/s at every size.

{growth(e)}

HTTP transfers (median of {len(next(iter(next(iter(h["transfers"].values())).values()))["load"]["seconds"])} rounds of
load, compressed load, static page, save and durable write, each request timed by curl on a fresh
connection, client on the same machine{before_note}):

{http_table(h)}

## Page timings, broken down

Timed with `performance.now()` inside the page (wrappers installed from outside; the page is
unchanged); "style + layout" is the forced layout right after the call.

{page_breakdown(p)}{large_page_breakdown(p)}{compared_pages(p)}

## Method

- Engine: `zolm_bench --data=bench/out` of the release build (Google Benchmark, real time). The
  reader's baseline opens the file, reads it through a 1 MiB buffer and counts LFs with
  `memchr`; the writer's baseline writes the bytes that `exportDSL` produced to a fresh file in
  one `write` and `fsync`s it. The save guard `findSaveProblem` runs over the blocks that the
  writer writes and is set against `exportDSL`, the step it precedes in every save (its MB/s
  count the bytes written). The 100 MB cases run 3 iterations, the 10 MB cases at least 1 s,
  the 1 MB cases at least 0.5 s.
- HTTP: `bench/http_bench.py` copies `zolm-configurator` into a folder of its own, starts it
  under `flock /tmp/zolm-port-8089.lock`, and times each request with curl
  (`curl -s -o /dev/null -w '%{{time_total}}'`, from the start of the request to its last byte;
  `--compressed` for the compressed load, which asks for zstd, gzip, br or deflate and decodes
  the answer) on a fresh connection; a client in Python reads at about 200 MB/s and hid the
  service's own times. Each round runs the load, the compressed load, the static page, the save
  (`--data-binary`, without `Expect: 100-continue`) and the durable write; figures are medians.
  The static baseline is the same server answering `/` with the same JSON bytes placed as
  `index.html` in its working directory; the durable-write baseline (`zolm_durable_write`)
  writes the configuration's bytes, held in memory, to a new file, `fsync`s it, renames it over
  a target and `fsync`s the folder: the least a save that survives a power cut does. The save's
  ratio is over the sum of the two, as a save must receive the bytes and write them durably.
  Before the rounds each answer is checked to be the encoder's JSON (the compressed one after
  curl decoded it). Peak memory is VmHWM of a freshly started process after one load, then of
  another after one save, each of the largest configuration of its shape. With `--before-bin`
  an older executable is measured the same way right after, in the same run; its own load answer,
  checked to hold the same blocks (an older reader may give comments a little differently), is
  then its static page's and its save's bytes.
- Page: `bench/page_bench.mjs` drives Debian's Chromium (headless, playwright-core) on the
  page as the build assembles it from `web/`, serving the page and the JSON of 10,000 blocks by
  request interception; the large configurations are served by the configurator itself (the
  page as its override `index.html`), so that "from opening the page to the tree shown" is what
  a user waits. Block openings go to blocks spread over the whole list; search queries are
  typed one key at a time, each key timed from its input event to the tree laid out with its
  result. CPU profiles of the large configuration are kept in `bench/out/page-profiles/`.
  The checks' figures use a configuration of 80,000 blocks whose first document
  holds 1,000 content lines, served by a small HTTP server of the benchmark on a free loopback
  port (request interception cannot carry a JSON of that size); the check after the load and
  the full check are timed `--rounds` times in the page, the keystroke check at each keystroke
  typed into that document, the update after an applied edit and after a rename `--rounds`
  times each on an ordinary document with the panel open.
  The version history (`--history-large`) runs on the 50 MB configuration served by the
  configurator: two saves, each changing, removing and adding a few objects, keep two versions of
  the file's size; the newest is compared with the page, from the click to the restore button
  enabled again, with the long tasks (PerformanceObserver) and the longest time between two
  animation frames meanwhile; with `--before-page` an older page is measured the same way, in
  turns, each with a configurator of its own. The counts are timed from opening the list.

## Findings

{notes}
"""
    with open(args.out, "w") as f:
        f.write(doc)


if __name__ == "__main__":
    main()
