// Page timings of the editor in Debian's Chromium.
//
// On a configuration of 10,000 blocks (--json, served by request interception, no server):
//   * the tree drawn after the start-up load: from the moment the answer's JSON has arrived
//     to the end of renderTree and the layout it causes;
//   * openCategory on a group of 2,000 blocks (its cards built and laid out);
//   * updatePreviewLive at each keystroke typed into a block of 1,000 content lines.
// On large configurations of short lines, served by the real configurator (--bin) on port 8089
// (run it under the port lock), each given as a .zolm file:
//   * --large (about 80,000 blocks, 50 MB): from opening the page to the tree shown; the tree
//     drawn after the JSON is parsed; opening one block; applying a renamed block; one search
//     keystroke, for a query that matches a name and for one that matches content lines; the
//     export from the click to the answer's alert (and the part until its JSON was made); the
//     JavaScript heap after a full collection, after the load and after the exports;
//   * --huge (about 160,000 blocks, 100 MB): the same start-up figures.
// The page is the real one, unchanged: the document that the build assembles from web/ and embeds
// (build/release/web/index.html unless --page names another; the configurator serves it as its
// override page); the timings come from performance.now() inside the page. An init script sets
// the page's probe (window.zolmProbe): the page puts its store and some operations there, and
// runs its timed operations through the probe's wrap, which calls the timing in
// window.__bench.around[name] while one is set.
//
// With --checks-json FILE (a configuration of about 80,000 blocks), the checks as well:
//   * the structure check of every block after the load (checkStructureOfAll), and the full check
//     (then every block's references and the objects by name, readReferencesOfAll) with the
//     "Проверка конфигурации" panel drawn;
//   * the structure check of the open block's form at each keystroke typed into its largest block;
//   * the update after one applied block, its content changed or its name.
// With --editor-json FILE[,FILE...] (the sample and a configuration of about 80,000 blocks), the
// content editor on a block of 5,000 lines: opening it (to its first frame, and to its preview),
// opening ordinary objects, a keystroke from key to frame (with the long tasks, and the same
// keystrokes in a small object as the baseline), pasting 5,000 lines; with --before-page FILE also
// for an older page, the same way; with --profile DIR a CPU profile of each part.
// With --cards-json FILE (a configuration of about 80,000 blocks): the group with the most cards,
// opened (to its first frame) and scrolled (frames per second over a scripted scroll); with
// --before-page FILE also for an older page, in turns (--turns N).
// With --startup-large FILE.zolm, --bin and --before-page: the start-up of both pages on it, in
// turns (--turns N of --large-rounds N each).
// With --history-large FILE.zolm and --bin (and --before-page FILE): the version history on it, for
// each page in turns (--turns N, --history-rounds N comparisons each): opening the list with each
// version's count of changed objects, and comparing a version of the file's size (its time, the
// longest task and the longest gap between frames meanwhile).
// That page and its JSON are served by a small HTTP server of this process on a free loopback
// port: request interception cannot carry a JSON of that size.
//
// Usage: node bench/page_bench.mjs --json FILE --out FILE [--rounds N] [--keys N] [--group CAPTION]
//        [--page FILE]        the assembled page (default build/release/web/index.html)
//        [--extra-css FILE]   style rules added after the page's own (to try a change out)
//        [--bin FILE --large FILE.zolm [--huge FILE.zolm] [--large-rounds N] [--profile DIR]]
//                             --profile keeps a Chromium CPU profile of the large part's
//                             start-up, block openings and search keystrokes
//        [--checks-json FILE] the large configuration for the checks' figures
//        [--editor-json FILE,... [--before-page FILE] [--profile DIR]] [--cards-json FILE [--before-page FILE]]
//        [--startup-large FILE.zolm --bin FILE --before-page FILE]
//        [--history-large FILE.zolm --bin FILE [--before-page FILE] [--turns N] [--history-rounds N]]
import fs from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { startConfigurator } from '../tests/browser/harness.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ORIGIN = 'http://127.0.0.1:8089';

function option(name, fallback) {
    const at = process.argv.indexOf(name);
    if (at >= 0 && at + 1 < process.argv.length) return process.argv[at + 1];
    if (fallback === undefined) {
        console.error('usage: node bench/page_bench.mjs --json FILE --out FILE [--rounds N] [--keys N] ' +
            '[--group CAPTION] [--page FILE] [--extra-css FILE] [--checks-json FILE] ' +
            '[--bin FILE --large FILE.zolm [--huge FILE.zolm] [--large-rounds N] [--profile DIR]]');
        process.exit(2);
    }
    return fallback;
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const percentile = (values, share) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];
};
const summary = (values) => ({ median: median(values), min: Math.min(...values), p95: percentile(values, 0.95),
    max: Math.max(...values), samples: values });

// Runs in the page before its own script: records when the load's body has arrived and when it
// is parsed, sets the page's probe, and times renderTree through it.
function instrument(extraCss) {
    const bench = (window.__bench = { arrived: [], parsed: [], trees: [], around: {} });
    window.zolmProbe = {
        wrap(name, operation) {
            return function probedOperation(...args) {
                const around = bench.around[name];
                return around === undefined ? operation.apply(this, args) : around(operation, args);
            };
        },
    };
    const text = Response.prototype.text;
    Response.prototype.json = async function json() {
        const body = await text.call(this);
        bench.arrived.push(performance.now());
        const value = JSON.parse(body);
        bench.parsed.push(performance.now());
        return value;
    };
    document.addEventListener('DOMContentLoaded', () => {
        if (extraCss) {
            const style = document.createElement('style');
            style.textContent = extraCss;
            document.head.appendChild(style);
        }
    });
    // The end of the next frame: a task posted from its animation frame callback runs once that
    // frame is done.
    bench.frameEnd = () => new Promise((resolve) => requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(null);
    }));
    // After the layout, the frame that paints the first tree: a task posted from its animation
    // frame callback runs once that frame is done. The tree is drawn only once the list has blocks.
    // (The texts may arrive and draw the tree again before that frame: the time is the first's.)
    const frameDone = new MessageChannel();
    frameDone.port1.onmessage = () => {
        const tree = bench.trees[0];
        if (tree.shown === undefined) tree.shown = performance.now();
    };
    bench.around.renderTree = (renderTree, args) => {
        const start = performance.now();
        renderTree(...args);
        const scripted = performance.now();
        if (window.zolmProbe.store.blocks.length === 0) return;
        void document.getElementById('tree').offsetHeight;  // lay the tree out
        bench.trees.push({ start, scripted, laidOut: performance.now() });
        if (bench.trees.length === 1) requestAnimationFrame(() => frameDone.port2.postMessage(null));
    };
}

// One start-up of the page. Times inside the page count from the start of the navigation.
async function startUp(page, origin = ORIGIN) {
    await page.goto(origin + '/', { waitUntil: 'load', timeout: 120000 });
    await page.waitForFunction(() => window.__bench.trees.length > 0 && zolmProbe.store.blocks.length > 0 &&
        window.__bench.trees[0].shown !== undefined, null, { timeout: 120000 });
    return page.evaluate(() => {
        const { arrived, parsed, trees } = window.__bench;
        if (arrived.length === 0) throw new Error('the start-up load did not read its answer with json()');
        const tree = trees[0];
        const load = performance.getEntriesByType('resource').find((entry) => new URL(entry.name).pathname === '/api/load') ||
            { responseStart: NaN, responseEnd: NaN };
        return {
            blocks: zolmProbe.store.blocks.length,
            treeItems: document.querySelectorAll('#tree .tree-item').length,
            treeRows: document.getElementById('tree').children.length,
            drawn: tree.laidOut - arrived[0],
            afterParse: tree.laidOut - parsed[0],
            parse: parsed[0] - arrived[0],
            script: tree.scripted - tree.start,
            layout: tree.laidOut - tree.scripted,
            arrivedAt: arrived[0],
            shownAt: tree.shown,
            firstByteAt: load.responseStart,
            bodyAt: load.responseEnd,
        };
    });
}

// The category view: the call with the layout it causes ("drawn"), and until the end of the first
// frame that shows it ("frame"); the cards then in the document ("drawnCards"; the page draws those
// near the visible part, older pages drew all of them and filled their rows in slices).
async function category(page, caption) {
    return page.evaluate(async (caption) => {
        const expected = zolmProbe.store.blocks.filter((r) => r.type !== 'EOF_COMMENTS' &&
            zolmProbe.captionOfType(r.type) === caption).length;
        const content = document.getElementById('category-content');
        const frameEnd = window.__bench.frameEnd();
        const start = performance.now();
        zolmProbe.openCategory(caption);
        const scripted = performance.now();
        void content.offsetHeight;
        const laidOut = performance.now();
        const frame = await frameEnd;
        return { cards: expected, drawnCards: content.querySelectorAll('.entity-card > :nth-child(2)').length,
            drawn: laidOut - start, script: scripted - start, layout: laidOut - scripted, frame: frame - start };
    }, caption);
}

// The group with the most cards on a large configuration: opening it, from the call to the end of
// its first frame (the page is idle before), then, once whatever the opening left for later has
// run, a scripted scroll from the top, `step` px at each frame for `frames` frames (or to the end),
// with the time between frames and the long tasks (over 50 ms) meanwhile. For the page under test
// and an older page, the same way.
async function largeCategoryFigures(page, rounds, frames = 240, step = 150) {
    return page.evaluate(async ([rounds, frames, step]) => {
        const { store, captionOfType, openCategory } = window.zolmProbe;
        const counts = new Map();
        for (const record of store.blocks) {
            if (record.type === 'EOF_COMMENTS') continue;
            const caption = captionOfType(record.type || '');
            counts.set(caption, (counts.get(caption) || 0) + 1);
        }
        const [caption, cards] = [...counts].reduce((best, entry) => (entry[1] > best[1] ? entry : best));
        const [smallest] = [...counts].reduce((best, entry) => (entry[1] < best[1] ? entry : best));
        const idle = () => new Promise((resolve) => requestIdleCallback(resolve, { timeout: 5000 }));
        const longTasks = [];
        new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) longTasks.push(entry.duration);
        }).observe({ type: 'longtask' });
        const opens = [];
        for (let round = 0; round < rounds; round++) {
            openCategory(smallest);
            await idle();
            await window.__bench.frameEnd();
            const start = performance.now();
            const frameEnd = window.__bench.frameEnd();
            openCategory(caption);
            opens.push((await frameEnd) - start);
        }
        const openLongTasks = longTasks.splice(0);
        await idle();
        const view = document.getElementById('category-view');
        view.scrollTop = 0;
        await window.__bench.frameEnd();
        longTasks.length = 0;
        const times = [];
        let last = await new Promise((resolve) => requestAnimationFrame(resolve));
        for (let frame = 0; frame < frames; frame++) {
            const before = view.scrollTop;
            view.scrollTop = before + step;
            const now = await new Promise((resolve) => requestAnimationFrame(resolve));
            times.push(now - last);
            last = now;
            if (view.scrollTop === before) break;
        }
        const scrolled = view.scrollTop;
        return { caption, cards, opens, openLongTasks, frameTimes: times, scrolled,
            framesPerSecond: 1000 * times.length / times.reduce((sum, time) => sum + time, 0),
            scrollLongTasks: longTasks.splice(0),
            drawnCards: document.querySelectorAll('#category-content > .entity-card').length };
    }, [rounds, frames, step]);
}

// The large category's figures for the page under test and, when given, an older page (served
// with the configuration by this process), in turns.
async function largeCategoryBench(browser, pages, jsonFile, rounds, turns) {
    const json = await fs.readFile(jsonFile);
    const results = Object.fromEntries(pages.map(([label]) => [label, { opens: [], framesPerSecond: [], frameTimes: [],
        openLongTasks: [], scrollLongTasks: [] }]));
    for (let turn = 0; turn < turns; turn++) {
        for (const [label, pageHtml] of pages) {
            const server = await serveLocally(pageHtml, json);
            try {
                const { context, page } = await openServedPage(browser, server);
                await page.waitForFunction(() => window.zolmProbe.store.blocks.length > 0, null, { timeout: 120000 });
                await page.evaluate(() => new Promise((resolve) => requestIdleCallback(resolve, { timeout: 10000 })));
                const figures = await largeCategoryFigures(page, rounds);
                const result = results[label];
                Object.assign(result, { blocks: await page.evaluate(() => window.zolmProbe.store.blocks.length),
                    caption: figures.caption, cards: figures.cards, drawnCards: figures.drawnCards, scrolled: figures.scrolled });
                result.opens.push(...figures.opens);
                result.framesPerSecond.push(figures.framesPerSecond);
                result.frameTimes.push(...figures.frameTimes);
                result.openLongTasks.push(...figures.openLongTasks);
                result.scrollLongTasks.push(...figures.scrollLongTasks);
                await context.close();
            } finally {
                await server.close();
            }
        }
    }
    for (const result of Object.values(results)) {
        result.open = summary(result.opens);
        result.frameTime = summary(result.frameTimes);
        result.fps = summary(result.framesPerSecond);
        delete result.frameTimes;
    }
    return results;
}

// Opens the block with the most content lines and types into the middle of its content; every
// keystroke's input event calls updatePreviewLive, timed together with the layout it causes.
async function typing(page, keys) {
    const block = await page.evaluate(() => {
        const lines = (record) => (record.content || '').split('\n').length - 1;
        const record = zolmProbe.store.blocks.reduce((best, r) => (lines(r) > lines(best) ? r : best));
        zolmProbe.openBlock(record.id);
        window.__bench.previews = [];
        window.__bench.around.updatePreviewLive = (updatePreviewLive, args) => {
            const start = performance.now();
            updatePreviewLive(...args);
            const scripted = performance.now();
            void document.getElementById('preview-content').offsetHeight;
            window.__bench.previews.push({ script: scripted - start, drawn: performance.now() - start });
        };
        const text = window.__contentField.text();
        window.__contentField.focusAt(text.indexOf('\n', text.length >> 1));
        return { type: record.type, lines: lines(record) };
    });
    await page.keyboard.type(' Новое'.repeat(Math.ceil(keys / 6)).slice(0, keys));
    // The preview follows typing after a short pause: the last refresh is waited for.
    await page.waitForFunction(() => !document.getElementById('preview-content').hasAttribute('aria-busy'));
    const previews = await page.evaluate(() => {
        delete window.__bench.around.updatePreviewLive;
        return window.__bench.previews;
    });
    return { ...block, keystrokes: previews.length,
        drawn: summary(previews.map((p) => p.drawn)), script: summary(previews.map((p) => p.script)) };
}

// Waits until the search index has folded every block (it is built in idle time after the load);
// gives how long that took after the tree was shown.
async function searchIndexReady(page) {
    await page.waitForFunction(() => zolmProbe.searchIndexFolded(), null, { timeout: 120000, polling: 50 });
    return page.evaluate(() => performance.now() - window.__bench.trees[0].shown);
}

// A clock of the CPU time (ms) that the main thread of the page's renderer process has used, read
// from Linux's /proc/<pid>/task/<pid>/schedstat. On a loaded machine it shows what an operation
// costs the page itself, whatever it waited for the processor. It counts the measuring's own work
// and any idle-time work that runs meanwhile as well; callers take off what an empty round trip
// costs. The renderer is found as the one whose main thread a busy loop in the page moves; find()
// looks again (after a navigation that may change the process).
async function rendererCpuClock(browser, page) {
    const session = await browser.newBrowserCDPSession();
    const cpuOfPid = async (pid) =>
        Number((await fs.readFile(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').catch(() => '0')).split(' ')[0]) / 1e6;
    const renderers = async () => (await session.send('SystemInfo.getProcessInfo')).processInfo
        .filter((process) => process.type === 'renderer').map((process) => process.id);
    let pid = null;
    const clock = () => cpuOfPid(pid);
    clock.find = async () => {
        const pids = await renderers();
        const before = await Promise.all(pids.map(cpuOfPid));
        await page.evaluate(() => {
            const until = performance.now() + 60;
            while (performance.now() < until);
        });
        const after = await Promise.all(pids.map(cpuOfPid));
        pid = pids[after.map((time, index) => time - before[index]).reduce((best, delta, index, deltas) =>
            (delta > deltas[best] ? index : best), 0)];
    };
    return clock;
}

// The CPU time of `work` in the page, less that of an empty evaluate.
async function cpuOf(cpu, work) {
    const before = await cpu();
    const result = await work();
    return { result, cpu: (await cpu()) - before };
}

async function cpuOverhead(page, cpu) {
    const samples = [];
    for (let round = 0; round < 9; round++) samples.push((await cpuOf(cpu, () => page.evaluate(() => 0))).cpu);
    return median(samples);
}

// Opens blocks spread over the whole list (most of them far from the visible part of the tree, so
// their entries are scrolled into sight), each call with the layout it causes; then applies a
// renamed block. A frame passes between two calls.
async function openBlocks(page, cpu, count) {
    const overhead = await cpuOverhead(page, cpu);
    const ids = await page.evaluate((count) => {
        const blocks = zolmProbe.store.blocks.filter((record) => record.type !== 'EOF_COMMENTS');
        return Array.from({ length: count }, (_, index) => blocks[Math.floor(((index * 0.618034) % 1) * blocks.length)].id);
    }, count);
    const frame = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    const opens = [];
    const applies = [];
    for (const id of ids) {
        await frame();
        const open = await cpuOf(cpu, () => page.evaluate((id) => {
            const start = performance.now();
            zolmProbe.openBlock(id);
            void document.body.offsetHeight;
            return performance.now() - start;
        }, id));
        opens.push({ time: open.result, cpu: open.cpu - overhead });
        await frame();
        const apply = await cpuOf(cpu, () => page.evaluate(() => {
            const name = document.getElementById('edit-name');
            name.value += 'Х';
            const start = performance.now();
            zolmProbe.applyOpenBlock();
            void document.body.offsetHeight;
            return performance.now() - start;
        }));
        applies.push({ time: apply.result, cpu: apply.cpu - overhead });
        await page.evaluate(() => {
            const name = document.getElementById('edit-name');
            name.value = name.value.slice(0, -1);
            zolmProbe.applyOpenBlock();
        });
    }
    return { opens, applies };
}

// Types the query into the search field one key at a time. Each keystroke is timed from its
// input to the end of the layout of the tree that shows its result (the search may run in
// slices between the two); long tasks (50 ms or more) seen meanwhile are counted.
async function typeQuery(page, cpu, query) {
    await page.evaluate(() => {
        const field = document.getElementById('tree-search');
        field.value = '';
        zolmProbe.startSearch(false);
        field.focus();
        const bench = window.__bench;
        bench.searches = [];
        bench.longTasks = 0;
        if (!bench.searchWrapped) {
            bench.searchWrapped = true;
            // Keys of other layouts than US reach the page as text input without a keydown.
            window.addEventListener('beforeinput', () => (bench.keyAt = performance.now()), true);
            // The name matches are shown first and the whole result after them: a keystroke is
            // timed to its whole result, its name matches' time kept beside.
            bench.around.showSearchResult = (show, [job]) => {
                show(job);
                void document.getElementById('tree').offsetHeight;
                const time = performance.now() - bench.keyAt;
                if (job.phase === 'names') {
                    bench.namesShownAfter = time;
                    return;
                }
                bench.searches.push({ query: job.query, time, names: bench.namesShownAfter ?? time,
                                      found: document.getElementById('tree-search-status').textContent });
                bench.namesShownAfter = undefined;
            };
            new PerformanceObserver((list) => (bench.longTasks += list.getEntries().length))
                .observe({ type: 'longtask' });
        }
    });
    // The measuring's own CPU: a round trip and a wait that is over at once.
    const overheads = [];
    for (let round = 0; round < 9; round++) {
        overheads.push((await cpuOf(cpu, async () => {
            await page.evaluate(() => 0);
            await page.waitForFunction(() => true);
        })).cpu);
    }
    const overhead = median(overheads);
    const cpuTimes = [];
    for (let index = 0; index < query.length; index++) {
        const key = await cpuOf(cpu, async () => {
            await page.keyboard.type(query[index]);
            await page.waitForFunction((count) => window.__bench.searches.length === count, index + 1, { timeout: 30000 });
        });
        cpuTimes.push(key.cpu - overhead);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    }
    const result = await page.evaluate(() => ({ searches: window.__bench.searches, longTasks: window.__bench.longTasks }));
    await page.keyboard.press('Escape');
    return { query, found: result.searches.at(-1).found, longTasks: result.longTasks,
             keystroke: summary(result.searches.map((search) => search.time)), cpu: summary(cpuTimes) };
}

// A CPU profile of what `work` makes the page do, kept as DIR/NAME.cpuprofile (open it in
// Chromium's developer tools), and its heaviest functions by own time on the console.
async function profiled(cdp, dir, name, work) {
    if (!dir) return work();
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
    const result = await work();
    const { profile } = await cdp.send('Profiler.stop');
    await fs.mkdir(dir, { recursive: true });
    await fs.writeFile(path.join(dir, name + '.cpuprofile'), JSON.stringify(profile));
    const own = new Map();
    const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
    profile.samples.forEach((id, index) => {
        const frame = nodes.get(id).callFrame;
        const key = (frame.functionName || '(anonymous)') + (frame.url ? ':' + (frame.lineNumber + 1) : '');
        own.set(key, (own.get(key) || 0) + (profile.timeDeltas[index] || 0));
    });
    const total = [...own.values()].reduce((sum, time) => sum + time, 0);
    console.error(`[page] profile ${name}: ` + [...own].sort((a, b) => b[1] - a[1]).slice(0, 12)
        .map(([key, time]) => `${key} ${(100 * time / total).toFixed(1)}%`).join(', '));
    return result;
}

// Start-up figures (and with `interactions` the block and search figures) of one configuration
// file served by the configurator.
async function largeConfiguration(browser, { binary, zolm, pageHtml, rounds, interactions, profileDir }) {
    const config = await fs.readFile(zolm);
    const server = await startConfigurator({ config, indexHtml: pageHtml, binary });
    try {
        const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
        context.setDefaultTimeout(120000);
        await context.addInitScript(instrument, '');
        const page = await context.newPage();
        page.on('pageerror', (error) => console.error('[page] error:', error.message));
        page.on('dialog', (dialog) => dialog.accept());
        const cdp = await context.newCDPSession(page);
        const cpu = await rendererCpuClock(browser, page);
        const loads = [];
        for (let round = 0; round < rounds; round++) {
            const last = round === rounds - 1;
            loads.push(await profiled(cdp, last && profileDir, path.basename(zolm, '.zolm') + '-startup',
                                      () => startUp(page, server.url.replace(/\/$/, ''))));
        }
        await cpu.find();
        const pick = (key) => summary(loads.map((load) => load[key]));
        const result = { file: path.basename(zolm), fileBytes: config.length, blocks: loads[0].blocks,
            treeRows: loads[0].treeRows, openToTree: pick('shownAt'), firstByteAt: pick('firstByteAt'),
            bodyAt: pick('bodyAt'), arrivedAt: pick('arrivedAt'),
            parse: pick('parse'), afterParse: pick('afterParse'), script: pick('script'), layout: pick('layout') };
        if (interactions) {
            result.searchIndex = await searchIndexReady(page);
            const blocks = await profiled(cdp, profileDir, 'open-blocks', () => openBlocks(page, cpu, 20));
            result.open = summary(blocks.opens.map((open) => open.time));
            result.openCpu = summary(blocks.opens.map((open) => open.cpu));
            result.apply = summary(blocks.applies.map((apply) => apply.time));
            result.applyCpu = summary(blocks.applies.map((apply) => apply.cpu));
            const name = await page.evaluate(() => {
                const blocks = zolmProbe.store.blocks.filter((record) => record.type !== 'EOF_COMMENTS' && record.name);
                return blocks[Math.floor(blocks.length * 0.6)].name.toLowerCase();
            });
            result.search = await profiled(cdp, profileDir, 'search', async () => ({
                name: await typeQuery(page, cpu, name),
                content: await typeQuery(page, cpu, 'пересчет остатков'),
            }));
        }
        if (interactions) {
            result.heapAfterLoad = await heapUsed(cdp);
            const exports = [];
            for (let round = 0; round < rounds; round++) {
                exports.push(await profiled(cdp, round === rounds - 1 && profileDir, 'export', () => exportOnce(page)));
            }
            result.export = summary(exports.map((one) => one.time));
            result.exportBuild = summary(exports.map((one) => one.build));
            result.exportAnswered = exports.map((one) => one.answer);
            result.heapAfterExport = await heapUsed(cdp);
        }
        await context.close();
        return result;
    } finally {
        await server.stop();
    }
}

// The JavaScript heap in use after a full collection, in bytes.
async function heapUsed(cdp) {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

// One export as the user makes it: from the click on the button to the answer's alert (the alert
// is recorded, not shown); `build` is the time until the request body was made (JSON.stringify).
async function exportOnce(page) {
    await page.evaluate(() => {
        window.__bench.exportAlert = null;
        window.__bench.realAlert ??= window.alert;
        window.alert = (text) => { window.__bench.exportAlert = { text, at: performance.now() }; };
        window.__bench.realStringify ??= JSON.stringify;
        JSON.stringify = function timedStringify(...args) {
            const text = window.__bench.realStringify.apply(this, args);
            if (window.__bench.exportStart !== undefined && window.__bench.exportBuilt === undefined) {
                window.__bench.exportBuilt = performance.now();
            }
            return text;
        };
        window.__bench.exportBuilt = undefined;
        window.__bench.exportStart = performance.now();
        document.getElementById('btn-export').click();
    });
    await page.waitForFunction(() => window.__bench.exportAlert !== null, null, { timeout: 120000, polling: 20 });
    return page.evaluate(() => {
        const bench = window.__bench;
        const result = { time: bench.exportAlert.at - bench.exportStart, build: (bench.exportBuilt ?? NaN) - bench.exportStart,
            answer: bench.exportAlert.text };
        window.alert = bench.realAlert;
        JSON.stringify = bench.realStringify;
        bench.exportStart = undefined;
        return result;
    });
}

// The figures of the 10,000-block configuration, served by request interception.
async function tenThousandBlocks(browser, { json, pageHtml, rounds, keys, caption, extraCss }) {
    const results = { startUp: [], category: [] };
    const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
    await context.route('**/*', (route) => {
        const url = new URL(route.request().url());
        if (url.pathname === '/api/load') {
            return route.fulfill({ status: 200, contentType: 'application/json', body: json });
        }
        return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: pageHtml });
    });
    await context.addInitScript(instrument, extraCss);
    await context.addInitScript(contentFieldHelpers);
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error('[page] error:', error.message));
    page.on('dialog', (dialog) => dialog.accept());

    for (let round = 0; round < rounds; round++) {
        results.startUp.push(await startUp(page));
    }
    // The documents: 2,000 of the generated 10,000 blocks, with the richest cards.
    for (let round = 0; round < rounds; round++) {
        results.category.push(await category(page, caption));
    }
    results.typing = await typing(page, keys);
    await context.close();

    const pick = (list, key) => summary(list.map((entry) => entry[key]));
    return {
        jsonBytes: json.length,
        blocks: results.startUp[0].blocks,
        treeItems: results.startUp[0].treeItems,
        tree: { drawn: pick(results.startUp, 'drawn'), parse: pick(results.startUp, 'parse'),
            script: pick(results.startUp, 'script'), layout: pick(results.startUp, 'layout') },
        category: { caption, cards: results.category[0].cards,
            drawnCards: results.category[0].drawnCards,
            drawn: pick(results.category, 'drawn'), script: pick(results.category, 'script'),
            layout: pick(results.category, 'layout'), frame: pick(results.category, 'frame') },
        preview: results.typing,
    };
}

// Serves the page at / and the configuration at /api/load from this process.
// The page served by serveLocally, opened with the benchmark's instruments: { context, page }.
async function openServedPage(browser, server) {
    const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
    await context.addInitScript(instrument, '');
    await context.addInitScript(contentFieldHelpers);
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error('[page] error:', error.message));
    page.on('dialog', (dialog) => dialog.accept());
    await page.goto(server.url, { waitUntil: 'load', timeout: 120000 });
    return { context, page };
}

async function serveLocally(pageHtml, json) {
    const server = http.createServer((request, response) => {
        if (request.url === '/api/load') {
            response.writeHead(200, { 'Content-Type': 'application/json' });
            response.end(json);
        } else {
            response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
            response.end(pageHtml);
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((resolve) => server.close(resolve)) };
}

// The full check as the page runs it after the load, then again `rounds` times: the check alone,
// and with the panel of what it found drawn and laid out.
async function checksAfterLoad(page, rounds) {
    await page.waitForFunction(() => zolmProbe.checkIndex?.ran, null, { timeout: 120000 });
    return page.evaluate((rounds) => {
        const { store, checkIndex, checkStructureOfAll, readReferencesOfAll, refreshCheckViews, referrersOf, blockCheck } =
            zolmProbe;
        const blocks = store.blocks;
        const load = [];
        const full = [];
        const lines = [];
        const panel = document.getElementById('check-panel');
        for (let round = 0; round < rounds; round++) {
            // The baseline: every content's lines counted with indexOf, the least a check of
            // every line can cost.
            const counting = performance.now();
            let count = 0;
            for (const record of blocks) {
                const content = record.content || '';
                for (let at = content.indexOf('\n'); at >= 0; at = content.indexOf('\n', at + 1)) count++;
            }
            lines.push(performance.now() - counting);
            window.__bench.lines = count;
            panel.classList.add('hidden');
            const start = performance.now();
            checkStructureOfAll();
            const checked = performance.now();
            readReferencesOfAll();
            panel.classList.remove('hidden');
            refreshCheckViews();
            void panel.offsetHeight;
            load.push(checked - start);
            full.push(performance.now() - start);
        }
        referrersOf(''); // made after the load, as the page does it in a task of its own
        return { blocks: blocks.length, structureProblems: checkIndex.problemBlocks,
            danglingReferences: checkIndex.danglingReferences, duplicateRecords: checkIndex.duplicateBlocks,
            references: blocks.reduce((sum, record) => sum + blockCheck(record).refTo - blockCheck(record).refFrom, 0),
            panelEntries: panel.querySelectorAll('.check-entry').length, contentLines: window.__bench.lines, load, full, lines };
    }, rounds);
}

// Runs in the page before its own script: the content field as the benchmark uses it, the page's
// code editor (through its probe) or the text area of pages before it, so that both are timed
// the same way: its text, the caret put at an offset (focused), and a text pasted over the
// selection.
function contentFieldHelpers() {
    const field = () => document.getElementById('edit-content');
    const editor = () => window.zolmProbe.contentEditor;
    window.__contentField = {
        text: () => (editor() ? editor().text() : field().value),
        focusAt(from, to = from) {
            field().focus();
            if (editor()) editor().select(from, to);
            else field().setSelectionRange(from, to);
        },
        paste(text) {
            if (editor()) {
                const data = new DataTransfer();
                data.setData('text/plain', text);
                field().dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
                return;
            }
            const area = field();
            area.setRangeText(text, area.selectionStart, area.selectionEnd, 'end');
            area.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste' }));
        },
    };
}

// The content of a block of `count` lines in the shapes of documents: fields, references, logic
// with nested constructs, comments.
function longContent(count, variant = '') {
    const shape = ['    ПОЛЕ Поле{n} СТРОКА', '    ПОЛЕ Ссылка{n} ВЫБОР Контрагенты', '    ЛОГИКА', '        ПРИ СОЗДАНИИ',
        '            ЕСЛИ Поле{n} = 0', '                ВЫЗВАТЬ Пересчитать' + variant, '            КОНЕЦ', '        КОНЕЦ',
        '    КОНЕЦ', '    # заметка {n}'];
    const lines = [];
    for (let n = 0; lines.length < count; n++) lines.push(shape[n % shape.length].replaceAll('{n}', String(n)));
    return lines.join('\n') + '\n';
}

// The content editor on a block of 5,000 lines (the first document of the list given that
// content): opening it, from the call to the end of the first frame that shows its text, and
// until the preview, which follows after that frame, is drawn and laid out; ordinary objects
// (`ordinary` of them spread over the list, each with fewer than 200 lines) opened the same way,
// and the part of it up to the layout that the call causes (openBlock and a forced layout, as the
// large configuration's figure times it); a keystroke typed in the middle of the long object, from
// the key's event to the end of the frame that shows it, with the long tasks (over 50 ms) seen
// while typing, and, as the baseline of the same run, the same keystrokes typed into a small
// object; and 5,000 other lines pasted over the long object's whole text, from the paste to the
// end of the frame. The end of a frame is told by a task posted from its animation frame
// callback. Between two measurements whatever the page left for later (the preview, the checks
// after a pause) has run.
async function contentEditorFigures(page, rounds, keys, profile, ordinary = 20) {
    const lines = 5000;
    const { id, other, ordinaryIds } = await page.evaluate(([content, ordinary]) => {
        const { store } = window.zolmProbe;
        const block = store.blocks.find((record) => record.type === 'ДОКУМЕНТ');
        store.updateBlocks([{ block, values: { content } }]);
        const small = store.blocks.find((record) => record.type === 'КОЛЛЕКЦИЯ' && record.id !== block.id);
        const bench = window.__bench;
        bench.frameEnd = () => new Promise((resolve) => requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve(performance.now());
            channel.port2.postMessage(null);
        }));
        // Settled: the preview drawn, then two frames without a timer of the page's pending.
        bench.settled = async () => {
            const preview = document.getElementById('preview-content');
            while (preview.hasAttribute('aria-busy')) await bench.frameEnd();
            await new Promise((resolve) => setTimeout(resolve, 350));
            await bench.frameEnd();
        };
        bench.previewShown = async () => {
            const preview = document.getElementById('preview-content');
            while (preview.hasAttribute('aria-busy')) {
                await new Promise((resolve) => {
                    new MutationObserver((records, observer) => {
                        observer.disconnect();
                        resolve();
                    }).observe(preview, { attributes: true, attributeFilter: ['aria-busy'] });
                });
            }
            void preview.offsetHeight;
            return performance.now();
        };
        const candidates = store.blocks.filter((record) => record.type !== 'EOF_COMMENTS' && record.id !== block.id &&
            (record.content || '').split('\n').length < 200);
        const ordinaryIds = Array.from({ length: ordinary },
                                       (_, index) => candidates[Math.floor(((index * 0.618034) % 1) * candidates.length)].id);
        return { id: block.id, other: small.id, ordinaryIds };
    }, [longContent(lines), ordinary]);
    const opens = [];
    const previews = [];
    for (let round = 0; round < rounds; round++) {
        const open = await profile('editor-open', round === rounds - 1, () => page.evaluate(async ([id, other]) => {
            window.zolmProbe.openBlock(other);
            await window.__bench.settled();
            // The frame's end is asked for first: what the page leaves for after that frame runs
            // after it is told.
            const start = performance.now();
            const shownAt = window.__bench.frameEnd();
            window.zolmProbe.openBlock(id);
            const previewAt = window.__bench.previewShown();
            const end = await shownAt;
            const shown = document.querySelector('#content-editor .cm-line') !== null ||
                document.getElementById('edit-content').value?.length > 0;
            if (!shown) throw new Error('the opened block shows no text');
            return { frame: end - start, preview: (await previewAt) - start };
        }, [id, other]));
        opens.push(open.frame);
        previews.push(open.preview);
    }
    const ordinaryOpens = await profile('ordinary-open', true, () => page.evaluate(async (ids) => {
        const frames = [];
        const calls = [];
        for (const openedId of ids) {
            await window.__bench.settled();
            const start = performance.now();
            const frameEnd = window.__bench.frameEnd();
            window.zolmProbe.openBlock(openedId);
            void document.body.offsetHeight;
            calls.push(performance.now() - start);
            frames.push((await frameEnd) - start);
        }
        return { frames, calls };
    }, ordinaryIds));
    // Keystrokes typed at the middle of the open block's text, each from its key event to the end
    // of the frame that shows it.
    const typeKeys = async (name) => {
        await page.evaluate(async () => {
            await window.__bench.settled();
            const text = window.__contentField.text();
            window.__contentField.focusAt(text.indexOf('\n', text.length >> 1));
            window.__bench.keyFrames = [];
            window.__bench.longTasks = [];
            window.__bench.longTaskObserver = new PerformanceObserver((list) => {
                for (const entry of list.getEntries()) window.__bench.longTasks.push(entry.duration);
            });
            window.__bench.longTaskObserver.observe({ type: 'longtask' });
            window.__bench.onKey = (event) => {
                const start = event.timeStamp;
                window.__bench.frameEnd().then((end) => window.__bench.keyFrames.push(end - start));
            };
            window.addEventListener('keydown', window.__bench.onKey, true);
        });
        await profile(name, true, async () => {
            for (let key = 0; key < keys; key++) {
                await page.keyboard.press(key % 7 === 6 ? 'Space' : 'x');
                await page.waitForFunction((count) => window.__bench.keyFrames.length >= count, key + 1);
            }
        });
        return page.evaluate(() => {
            window.removeEventListener('keydown', window.__bench.onKey, true);
            window.__bench.longTaskObserver.disconnect();
            return { keyFrames: window.__bench.keyFrames, longTasks: window.__bench.longTasks };
        });
    };
    await page.evaluate((other) => window.zolmProbe.openBlock(other), other);
    const small = await typeKeys('small-keystrokes');
    await page.evaluate((id) => window.zolmProbe.openBlock(id), id);
    const typed = await typeKeys('editor-keystrokes');
    const pastes = [];
    for (let round = 0; round < rounds; round++) {
        pastes.push(await page.evaluate(async (pasted) => {
            await window.__bench.settled();
            window.__contentField.focusAt(0, window.__contentField.text().length);
            await window.__bench.frameEnd();
            const start = performance.now();
            const frameEnd = window.__bench.frameEnd();
            window.__contentField.paste(pasted);
            const end = await frameEnd;
            if (window.__contentField.text() !== pasted) throw new Error('the paste did not replace the text');
            return end - start;
        }, longContent(lines, String(round))));
    }
    return { lines, open: summary(opens), openToPreview: summary(previews),
             ordinaryOpen: summary(ordinaryOpens.frames), ordinaryOpenCall: summary(ordinaryOpens.calls),
             keystroke: summary(typed.keyFrames), longTasks: typed.longTasks,
             smallKeystroke: summary(small.keyFrames), smallLongTasks: small.longTasks, paste: summary(pastes) };
}

// The editor's figures on each configuration (a JSON of blocks, served with the page by this
// process), for the page under test and, when given, an older page measured the same way.
async function contentEditorBench(browser, pages, jsonFiles, rounds, keys, profileDir) {
    const results = {};
    for (const [label, pageHtml] of pages) {
        results[label] = {};
        for (const jsonFile of jsonFiles) {
            const json = await fs.readFile(jsonFile);
            const server = await serveLocally(pageHtml, json);
            try {
                const { context, page } = await openServedPage(browser, server);
                context.setDefaultTimeout(120000);
                await page.waitForFunction(() => window.zolmProbe.store.blocks.length > 0, null, { timeout: 120000 });
                const blocks = await page.evaluate(() => window.zolmProbe.store.blocks.length);
                const cdp = await context.newCDPSession(page);
                const prefix = `${label}-${path.basename(jsonFile, '.json')}-`;
                const profile = (name, wanted, work) => profiled(cdp, wanted && profileDir, prefix + name, work);
                results[label][path.basename(jsonFile)] = { blocks, ...(await contentEditorFigures(page, rounds, keys, profile)) };
                await context.close();
            } finally {
                await server.close();
            }
        }
    }
    return results;
}

// Start-up on a large configuration served by the configurator, the page under test and an
// older page in turns (each `rounds` start-ups a turn), with each page's size.
async function startUpCompared(browser, { binary, zolm, pages, turns, rounds }) {
    const results = Object.fromEntries(pages.map(([label, html]) => [label, { pageBytes: html.length, openToTree: [] }]));
    for (let turn = 0; turn < turns; turn++) {
        for (const [label, pageHtml] of pages) {
            const large = await largeConfiguration(browser, { binary, zolm, pageHtml, rounds, interactions: false });
            results[label].openToTree.push(...large.openToTree.samples);
            results[label].blocks = large.blocks;
        }
    }
    for (const result of Object.values(results)) result.openToTree = summary(result.openToTree);
    return results;
}

// The page under test against an older page, in turns, on the same configuration served by the
// configurator: everything timed inside the page from the start of the navigation.
//   * tree: the tree shown (the frame after the first renderTree with blocks);
//   * contents: the blocks' texts in (the tree no longer busy), checked: the checks after the load
//     complete; the long tasks (50 ms or more) until then, and the longest;
//   * on the large configuration also: a whole object name entered at once into the search field,
//     to the first result that shows its entry and to the complete result (the status no longer
//     busy); the export, from the click to the answer's alert, with its long tasks; the heap after
//     the load and the exports, after a full collection.
async function pagesCompared(browser, { binary, zolm, pages, turns, interactions }) {
    const config = await fs.readFile(zolm);
    const results = Object.fromEntries(pages.map(([label, html]) => [label, { pageBytes: html.length, rounds: [] }]));
    const result = (label) => results[label];
    for (let turn = 0; turn < turns; turn++) {
        for (const [label, pageHtml] of pages) {
            const server = await startConfigurator({ config, indexHtml: pageHtml, binary });
            try {
                const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
                context.setDefaultTimeout(120000);
                await context.addInitScript(instrument, '');
                await context.addInitScript(() => {
                    const bench = window.__bench;
                    bench.longTasks = [];
                    new PerformanceObserver((list) => {
                        for (const entry of list.getEntries()) bench.longTasks.push({ at: entry.startTime, duration: entry.duration });
                    }).observe({ type: 'longtask', buffered: true });
                    // From the document's start: the load may end before the document does.
                    new MutationObserver(() => {
                        const tree = document.getElementById('tree');
                        if (tree !== null && !tree.hasAttribute('aria-busy') && bench.contentsAt === undefined) {
                            bench.contentsAt = performance.now();
                        }
                    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['aria-busy'] });
                });
                const page = await context.newPage();
                page.on('pageerror', (error) => console.error('[page] error:', error.message));
                page.on('dialog', (dialog) => dialog.accept());
                const cdp = await context.newCDPSession(page);
                const round = { turn };
                await page.goto(server.url, { waitUntil: 'load', timeout: 120000 });
                await page.waitForFunction(() => window.__bench.trees[0]?.shown !== undefined &&
                    window.__bench.contentsAt !== undefined && window.zolmProbe.checkIndex?.ran, null, { timeout: 120000, polling: 20 });
                // The checks' reverse index is made in a task after them: let it pass.
                await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
                Object.assign(round, await page.evaluate(() => {
                    const bench = window.__bench;
                    const checkedAt = performance.now();
                    const tasks = bench.longTasks.filter((task) => task.at < checkedAt);
                    const nav = performance.getEntriesByType('navigation')[0];
                    return { blocks: zolmProbe.store.blocks.length, tree: bench.trees[0].shown, contents: bench.contentsAt,
                             pageArrived: nav.responseEnd, domReady: nav.domContentLoadedEventEnd, loadEvent: nav.loadEventStart,
                             longTasks: tasks.length, longestTask: Math.max(0, ...tasks.map((task) => task.duration)),
                             longTasksAfterTree: tasks.filter((task) => task.at + task.duration > bench.trees[0].shown).length,
                             longestAfterTree: Math.max(0, ...tasks.filter((task) => task.at + task.duration > bench.trees[0].shown)
                                 .map((task) => task.duration)) };
                }));
                if (interactions) {
                    round.heapAfterLoad = await heapUsed(cdp);
                    round.search = await searchWholeName(page);
                    const exported = await page.evaluate(() => window.__bench.longTasks.length);
                    const one = await exportOnce(page);
                    round.export = one.time;
                    round.exportAnswer = one.answer;
                    const tasks = await page.evaluate((from) => window.__bench.longTasks.slice(from), exported);
                    round.exportLongTasks = tasks.length;
                    round.exportLongest = Math.max(0, ...tasks.map((task) => task.duration));
                    round.heapAfterExport = await heapUsed(cdp);
                    if (label === 'after' && turn === 0) result(label).gzip = await gzipCost(page);
                }
                results[label].rounds.push(round);
                await context.close();
            } finally {
                await server.stop();
            }
        }
    }
    for (const result of Object.values(results)) {
        const rounds = result.rounds;
        result.blocks = rounds[0].blocks;
        for (const key of ['tree', 'contents', 'pageArrived', 'domReady', 'loadEvent', 'longTasks', 'longestTask',
            'longTasksAfterTree', 'longestAfterTree', 'heapAfterLoad', 'export', 'exportLongTasks', 'exportLongest',
            'heapAfterExport']) {
            if (rounds[0][key] !== undefined) result[key] = summary(rounds.map((round) => round[key]));
        }
        if (rounds[0].search) {
            result.searchFirst = summary(rounds.map((round) => round.search.first));
            result.searchComplete = summary(rounds.map((round) => round.search.complete));
            result.searchFound = rounds[0].search.found;
        }
    }
    return results;
}

// What compressing the export's body would cost in the page: the list's JSON as a Blob, then
// gzipped by CompressionStream; its time and size against the plain body's.
async function gzipCost(page) {
    return page.evaluate(async () => {
        const body = new Blob([JSON.stringify(zolmProbe.store.blocks)], { type: 'application/json' });
        const start = performance.now();
        const gzipped = await new Response(body.stream().pipeThrough(new CompressionStream('gzip'))).blob();
        return { bytes: body.size, gzipBytes: gzipped.size, gzipMs: performance.now() - start };
    });
}

// A whole object name put into the search field at once (as a paste does): from its input event
// to the first result shown that holds the object's entry, and to the complete result.
async function searchWholeName(page) {
    return page.evaluate(async () => {
        const blocks = zolmProbe.store.blocks.filter((record) => record.type !== 'EOF_COMMENTS' && record.name);
        const name = blocks[Math.floor(blocks.length * 0.6)].name;
        const field = document.getElementById('tree-search');
        const status = document.getElementById('tree-search-status');
        const tree = document.getElementById('tree');
        let first;
        const shown = () => [...tree.querySelectorAll('.tree-item')].some((item) => item.textContent === name);
        const observer = new MutationObserver(() => {
            if (first === undefined && shown()) first = performance.now();
        });
        observer.observe(tree, { childList: true, subtree: true });
        field.focus();
        const start = performance.now();
        field.value = name;
        field.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste', bubbles: true }));
        if (first === undefined && shown()) first = performance.now();
        while (status.hasAttribute('aria-busy') || status.textContent === '' || first === undefined) {
            await new Promise((resolve) => setTimeout(resolve, 1));
            if (performance.now() - start > 20000) break;
        }
        const complete = performance.now();
        observer.disconnect();
        const found = status.textContent;
        field.value = '';
        field.dispatchEvent(new InputEvent('input', { inputType: 'deleteContentBackward', bubbles: true }));
        return { first: first - start, complete: complete - start, found };
    });
}

// The version history on a large configuration served by the configurator. Two saves, each with a
// few objects changed, removed and added, keep two versions of the file's size; then, for the page
// under test and an older one in turns (each with a configurator of its own): opening the list,
// from the click to the list shown and (the page under test) to every version's count of changed
// objects filled in, the first time (the service reads the file and each version) and again (the
// counts kept); and comparing the newest version `rounds` times, from the click to the comparison
// shown, with the longest task and the longest time between two frames meanwhile.
async function historyCompared(browser, { binary, zolm, pages, turns, rounds, profileDir }) {
    const config = await fs.readFile(zolm);
    const results = Object.fromEntries(pages.map(([label]) => [label, {
        compare: [], longestTask: [], longestFrameGap: [], tasksOver50: [], listShown: [], countsFirst: [], countsAgain: [] }]));
    for (let turn = 0; turn < turns; turn++) {
        for (const [label, pageHtml] of pages) {
            const server = await startConfigurator({ config, indexHtml: pageHtml, binary });
            try {
                for (let save = 0; save < 2; save++) {
                    const blocks = await (await fetch(new URL('/api/load', server.url))).json();
                    for (let n = 0; n < 5; n++) {
                        const block = blocks[Math.floor(blocks.length * (n + 1) / 7)];
                        block.content += `ПОЛЕ Изменение${save}_${n} СТРОКА\n`;
                    }
                    blocks.splice(Math.floor(blocks.length / 3), 2);
                    blocks.push({ id: blocks.length + 10, type: 'ДОКУМЕНТ', name: `Новый${save}`, comments: '', content: '' });
                    const saved = await fetch(new URL('/api/save', server.url), { method: 'POST', body: JSON.stringify(blocks) });
                    if (!saved.ok) throw new Error('the save for the history failed: ' + saved.status + ' ' + await saved.text());
                }
                const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
                context.setDefaultTimeout(120000);
                const page = await context.newPage();
                page.on('pageerror', (error) => console.error('[page] error:', error.message));
                await page.goto(server.url, { waitUntil: 'load', timeout: 120000 });
                await page.waitForFunction(() => document.querySelectorAll('#tree .tree-item').length > 0, null, { timeout: 120000 });
                // The work after the load (the checks, the search index) done: idle time twice over.
                for (let idle = 0; idle < 2; idle++) {
                    await page.evaluate(() => new Promise((resolve) => requestIdleCallback(resolve, { timeout: 60000 })));
                }
                // The page under test counts each version's changes; the older one has no counts.
                const counted = label === pages[0][0];
                const first = await openHistoryTimed(page, counted);
                results[label].listShown.push(first.listShown);
                await page.keyboard.press('Escape');
                const again = await openHistoryTimed(page, counted);
                if (counted) {
                    results[label].countsFirst.push(first.counts);
                    results[label].countsAgain.push(again.counts);
                }
                const cdp = await context.newCDPSession(page);
                for (let round = 0; round < rounds; round++) {
                    const last = turn === turns - 1 && round === rounds - 1;
                    const one = await profiled(cdp, last && profileDir, `history-compare-${label}`, () => compareVersionTimed(page));
                    results[label].compare.push(one.time);
                    results[label].longestTask.push(one.longestTask);
                    results[label].longestFrameGap.push(one.longestFrameGap);
                    results[label].tasksOver50.push(one.tasksOver50);
                    results[label].longTasks = [...(results[label].longTasks || []), one.longTasks];
                    results[label].shown = one.shown;
                }
                await context.close();
            } finally {
                await server.stop();
            }
        }
    }
    for (const result of Object.values(results)) {
        for (const key of ['compare', 'longestTask', 'longestFrameGap', 'tasksOver50', 'listShown', 'countsFirst', 'countsAgain']) {
            result[key] = result[key].length > 0 ? summary(result[key]) : null;
        }
    }
    return results;
}

// Opens the version list: from the click to the versions shown, and (with `counted`) to every
// version's count filled in.
async function openHistoryTimed(page, counted) {
    return page.evaluate(async (counted) => {
        const list = document.getElementById('history-list');
        const start = performance.now();
        document.getElementById('btn-history').click();
        const until = (done) => new Promise((resolve) => {
            if (done()) {
                resolve(performance.now());
                return;
            }
            const observer = new MutationObserver(() => {
                if (!done()) return;
                observer.disconnect();
                resolve(performance.now());
            });
            observer.observe(list, { childList: true, subtree: true, characterData: true, attributes: true });
        });
        const shown = await until(() => list.querySelector('.history-item') !== null);
        const counts = counted ? await until(() => list.querySelector('.history-item') !== null &&
            list.querySelector('.history-changes.pending') === null) : NaN;
        return { listShown: shown - start, counts: counts - start };
    }, counted);
}

// Chooses the newest version: from the click to its comparison shown (the restore button enabled
// again), with the long tasks and the longest time between two frames meanwhile.
async function compareVersionTimed(page) {
    return page.evaluate(async () => {
        const longTasks = [];
        const observer = new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) longTasks.push(entry);
        });
        observer.observe({ type: 'longtask' });
        let lastFrame = performance.now();
        let longestFrameGap = 0;
        let framing = true;
        const frame = (now) => {
            longestFrameGap = Math.max(longestFrameGap, now - lastFrame);
            lastFrame = now;
            if (framing) requestAnimationFrame(frame);
        };
        await new Promise((resolve) => requestAnimationFrame((now) => {
            lastFrame = now;
            resolve();
        }));
        requestAnimationFrame(frame);
        const restore = document.getElementById('history-restore');
        const start = performance.now();
        document.querySelector('#history-list .history-item').click();
        const end = await new Promise((resolve) => {
            const watcher = new MutationObserver(() => {
                if (restore.disabled) return;
                watcher.disconnect();
                resolve(performance.now());
            });
            watcher.observe(restore, { attributes: true });
        });
        // The frame that shows it, and the long-task entries, which come a moment later.
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
        framing = false;
        for (const entry of observer.takeRecords()) longTasks.push(entry);
        observer.disconnect();
        const during = longTasks.filter((entry) => entry.startTime + entry.duration > start && entry.startTime < end + 50);
        return { time: end - start, longestTask: Math.max(0, ...during.map((entry) => entry.duration)),
                 tasksOver50: during.filter((entry) => entry.duration > 50).length, longestFrameGap,
                 longTasks: during.map((entry) => [Math.round(entry.startTime - start), Math.round(entry.duration)]),
                 shown: document.getElementById('history-diff').innerText.split('\n').slice(0, 6).join(' | ') };
    });
}

// The open block's structure check at each keystroke, typed into the middle of the block with the
// most content lines (timed through the global name the input listener calls).
async function checkPerKeystroke(page, keys) {
    const block = await page.evaluate(() => {
        const lines = (record) => (record.content || '').split('\n').length - 1;
        const record = zolmProbe.store.blocks.reduce((best, r) => (lines(r) > lines(best) ? r : best));
        zolmProbe.openBlock(record.id);
        window.__bench.keystrokeChecks = [];
        window.__bench.around.checkOpenBlockForm = (check, args) => {
            const start = performance.now();
            check(...args);
            window.__bench.keystrokeChecks.push(performance.now() - start);
        };
        const text = window.__contentField.text();
        window.__contentField.focusAt(text.indexOf('\n', text.length >> 1));
        return { type: record.type, lines: lines(record) };
    });
    await page.keyboard.type(' Новое'.repeat(Math.ceil(keys / 6)).slice(0, keys));
    const times = await page.evaluate(() => {
        delete window.__bench.around.checkOpenBlockForm;
        return window.__bench.keystrokeChecks;
    });
    return { ...block, keystrokes: times.length, check: summary(times) };
}

// The update after one applied block, with the panel open: an ordinary document gets one more
// field `rounds` times, then a new name `rounds` times (a name change looks again at every
// reference to the old and the new name).
async function checkAfterApplied(page, rounds) {
    return page.evaluate((rounds) => {
        const times = [];
        window.__bench.around.checkAfterChange = (change, args) => {
            void document.body.offsetHeight; // the layout of what came before is not the checks'
            const start = performance.now();
            change(...args);
            void document.getElementById('check-panel').offsetHeight;
            times.push(performance.now() - start);
        };
        document.getElementById('check-panel').classList.remove('hidden');
        const record = zolmProbe.store.blocks.find((r) => r.type === 'ДОКУМЕНТ' && (r.content || '').split('\n').length < 60);
        zolmProbe.openBlock(record.id);
        const name = document.getElementById('edit-name');
        for (let round = 0; round < rounds; round++) {
            window.__contentField.focusAt(window.__contentField.text().length);
            window.__contentField.paste('ПОЛЕ Добавлено' + round + ' ВЫБОР Справочник.Склады\n');
            zolmProbe.applyOpenBlock();
        }
        const edited = times.splice(0);
        for (let round = 0; round < rounds; round++) {
            name.value = record.name + 'Новое' + round;
            zolmProbe.applyOpenBlock();
        }
        const renamed = times.splice(0);
        delete window.__bench.around.checkAfterChange;
        return { edited, renamed };
    }, rounds);
}

// The check panel in groups after a full run of the checks (made anew each round with the panel
// closed): from the click on the summary that opens it to the frame that shows its groups, which
// are built in slices; the longest piece of its work (each draw of the panel with the slice of
// grouping before it, timed through the probe) and the tasks over 50 ms meanwhile (a long-task
// observer). Then the largest group opened, and the update of the open panel when an object of
// that missing name is created (every reference to it read again) and deleted again: the change's
// own task, the time until the groups are up to date, the longest piece and the long tasks.
async function groupedCheckPanel(page, rounds) {
    return page.evaluate(async (rounds) => {
        const { readReferencesOfAll, store } = zolmProbe;
        const body = document.getElementById('check-panel-body');
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        const watch = () => {
            const pieces = [];
            const longTasks = [];
            window.__bench.around.renderCheckPanel = (render, args) => {
                const start = performance.now();
                render(...args);
                pieces.push(performance.now() - start);
            };
            const observer = new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((entry) => entry.duration)));
            observer.observe({ entryTypes: ['longtask'] });
            return async () => {
                await frame(); // long tasks are reported after they end
                observer.disconnect();
                delete window.__bench.around.renderCheckPanel;
                return { pieces: pieces.length, longestPiece: Math.max(0, ...pieces), longTasks, pieceTimes: pieces };
            };
        };
        const grouped = async () => {
            while (body.hasAttribute('aria-busy')) await new Promise((resolve) => requestAnimationFrame(resolve));
            await frame();
        };
        const open = [];
        for (let round = 0; round < rounds; round++) {
            if (!document.getElementById('check-panel').classList.contains('hidden')) {
                document.getElementById('check-panel-close').click();
            }
            readReferencesOfAll();
            await frame();
            const stop = watch();
            const start = performance.now();
            document.getElementById('check-summary').click();
            await grouped();
            const shown = performance.now() - start;
            open.push({ shown, ...(await stop()) });
        }
        // Where a block is used is read from a reverse index that the page makes after the load; the
        // full runs above dropped it.
        zolmProbe.referrersOf('');
        const groups = [...body.querySelectorAll('.check-section[data-section="dangling"] .check-group')];
        const largest = groups[0];
        const name = largest.querySelector('.check-group-what').textContent.match(/«(.*)»$/)[1];
        const opening = performance.now();
        largest.click();
        void body.offsetHeight;
        const groupOpened = performance.now() - opening;
        const change = async (work) => {
            const stop = watch();
            const start = performance.now();
            work();
            void body.offsetHeight;
            const task = performance.now() - start;
            await grouped();
            return { task, upToDate: performance.now() - start, ...(await stop()) };
        };
        const created = await change(() => store.createBlock('КОЛЛЕКЦИЯ', name));
        const id = store.blocks[store.blocks.length - 1].id;
        const deleted = await change(() => store.deleteBlock(id));
        return { open, groupsDrawn: groups.length, titles: groups.slice(0, 3).map((group) => group.textContent),
                 placesShown: body.querySelectorAll('.check-entry').length, groupOpened, created, deleted };
    }, rounds);
}

async function checksBench(browser, pageHtml, jsonFile, rounds, keys) {
    const json = await fs.readFile(jsonFile);
    const server = await serveLocally(pageHtml, json);
    try {
        const { context, page } = await openServedPage(browser, server);
        const afterLoad = await checksAfterLoad(page, rounds);
        const keystroke = await checkPerKeystroke(page, keys);
        const grouped = await groupedCheckPanel(page, rounds);
        const applied = await checkAfterApplied(page, rounds);
        await context.close();
        return { jsonBytes: json.length, blocks: afterLoad.blocks, references: afterLoad.references,
            structureProblems: afterLoad.structureProblems, danglingReferences: afterLoad.danglingReferences,
            duplicateRecords: afterLoad.duplicateRecords, panelEntries: afterLoad.panelEntries,
            contentLines: afterLoad.contentLines, lineCount: summary(afterLoad.lines),
            // Each round's time over the baseline of the same round: steadier than the times on a
            // busy machine.
            loadOverLines: summary(afterLoad.load.map((value, round) => value / afterLoad.lines[round])),
            fullOverLines: summary(afterLoad.full.map((value, round) => value / afterLoad.lines[round])),
            load: summary(afterLoad.load), full: summary(afterLoad.full), keystroke,
            edited: summary(applied.edited), renamed: summary(applied.renamed),
            grouped: { ...grouped, shown: summary(grouped.open.map((round) => round.shown)),
                       shownOverLines: summary(grouped.open.map((round, index) => round.shown / afterLoad.lines[index])),
                       // The rounds' longest pieces (one figure per round: on a busy machine a piece may
                       // wait for the processor in the middle), and every piece.
                       longestPiece: summary(grouped.open.map((round) => round.longestPiece)),
                       piece: summary(grouped.open.flatMap((round) => round.pieceTimes)),
                       longTasks: grouped.open.map((round) => round.longTasks) } };
    } finally {
        await server.close();
    }
}

async function main() {
    const jsonFile = option('--json', '');
    const outFile = option('--out');
    const pageFile = option('--page', path.join(repoRoot, 'build', 'release', 'web', 'index.html'));
    const pageHtml = await fs.readFile(pageFile).catch(() => {
        throw new Error(`the assembled page ${pageFile} is missing; make it with ` +
            '`cmake --preset release && cmake --build --preset release --target zolm_page_html` or name it with --page');
    });
    const binary = option('--bin', '');
    const largeFiles = [['large', option('--large', '')], ['huge', option('--huge', '')]].filter(([, file]) => file);
    const checksJson = option('--checks-json', '');
    if (!jsonFile && !checksJson && largeFiles.length === 0 && !process.argv.includes('--editor-json') &&
        !process.argv.includes('--startup-large') && !process.argv.includes('--compare-with') &&
        !process.argv.includes('--history-large') && !process.argv.includes('--cards-json')) option('--json');  // prints the usage
    if (largeFiles.length > 0 && !binary) throw new Error('--large and --huge need --bin: the configurator serves them');

    const browser = await chromium.launch({
        executablePath: process.env.ZOLM_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
    });
    let report = {};
    try {
        if (jsonFile) {
            const extraCssFile = option('--extra-css', '');
            report = await tenThousandBlocks(browser, {
                json: await fs.readFile(jsonFile), pageHtml, rounds: Number(option('--rounds', '5')),
                keys: Number(option('--keys', '60')), caption: option('--group', 'Документы'),
                extraCss: extraCssFile ? await fs.readFile(extraCssFile, 'utf8') : '' });
            console.error(`[page] tree ${report.tree.drawn.median.toFixed(1)} ms, ` +
                `category of ${report.category.cards}: ${report.category.drawnCards} drawn in ` +
                `${report.category.drawn.median.toFixed(1)} ms, first frame in ${report.category.frame.median.toFixed(1)} ms, ` +
                `preview ${report.preview.drawn.median.toFixed(2)} ms per keystroke`);
        }
        for (const [key, zolm] of largeFiles) {
            const large = await largeConfiguration(browser, {
                binary, zolm, pageHtml, rounds: Number(option('--large-rounds', '3')),
                interactions: key === 'large', profileDir: option('--profile', '') });
            report[key] = large;
            console.error(`[page] ${large.file} (${large.blocks} blocks): tree shown ${large.openToTree.median.toFixed(0)} ms ` +
                `after opening the page, drawn ${large.afterParse.median.toFixed(1)} ms after the JSON was parsed` +
                (large.open ? `; open ${large.open.median.toFixed(1)} ms, apply ${large.apply.median.toFixed(1)} ms, ` +
                    `search keystroke ${large.search.name.keystroke.median.toFixed(1)} ms (name) / ` +
                    `${large.search.content.keystroke.median.toFixed(1)} ms (content); export ` +
                    `${large.export.median.toFixed(0)} ms, heap ${(large.heapAfterExport / large.fileBytes).toFixed(2)}× the file` : ''));
        }
        const editorJsons = option('--editor-json', '').split(',').filter((file) => file);
        if (editorJsons.length > 0) {
            const pages = [['after', pageHtml]];
            const beforeFile = option('--before-page', '');
            if (beforeFile) pages.push(['before', await fs.readFile(beforeFile)]);
            report.editor = await contentEditorBench(browser, pages, editorJsons, Number(option('--rounds', '5')),
                                                     Number(option('--keys', '60')), option('--profile', ''));
            for (const [label, byFile] of Object.entries(report.editor)) {
                for (const [file, e] of Object.entries(byFile)) {
                    console.error(`[page] editor (${label}, ${file}, ${e.blocks} blocks): open ${e.open.median.toFixed(1)} ms ` +
                        `(preview ${e.openToPreview.median.toFixed(1)} ms), ordinary open ${e.ordinaryOpen.median.toFixed(1)} ms ` +
                        `(p95 ${e.ordinaryOpen.p95.toFixed(1)}; call ${e.ordinaryOpenCall.median.toFixed(1)} ms, p95 ` +
                        `${e.ordinaryOpenCall.p95.toFixed(1)}), keystroke p95 ${e.keystroke.p95.toFixed(1)} ms (median ` +
                        `${e.keystroke.median.toFixed(1)}, max ${e.keystroke.max.toFixed(1)}; small object p95 ` +
                        `${e.smallKeystroke.p95.toFixed(1)}, median ${e.smallKeystroke.median.toFixed(1)}), ` +
                        `${e.longTasks.length} long tasks, paste ${e.paste.median.toFixed(1)} ms`);
                }
            }
        }
        const compareFiles = option('--compare-with', '');
        if (compareFiles) {
            // --compare-with BEFORE.html --bin FILE --compare-large FILE.zolm --compare-sample FILE.zolm
            const pages = [['after', pageHtml], ['before', await fs.readFile(compareFiles)]];
            const turns = Number(option('--turns', '3'));
            report.compared = {};
            for (const [key, file, interactions, factor] of [['sample', option('--compare-sample', ''), false, 3],
                ['large', option('--compare-large', ''), true, 1]]) {
                if (!file) continue;
                report.compared[key] = await pagesCompared(browser, { binary, zolm: file, pages, turns: turns * factor, interactions });
                for (const [label, r] of Object.entries(report.compared[key])) {
                    console.error(`[page] ${key} (${label}, ${r.blocks} blocks): tree ${r.tree.median.toFixed(0)} ms, contents ` +
                        `${r.contents.median.toFixed(0)} ms, long tasks ${r.longTasks.median} (longest ${r.longestTask.median.toFixed(0)} ms)` +
                        (r.searchFirst ? `; search first ${r.searchFirst.median.toFixed(1)} ms, complete ${r.searchComplete.median.toFixed(1)} ms; ` +
                            `export ${r.export.median.toFixed(0)} ms (${r.exportLongTasks.median} long tasks, longest ` +
                            `${r.exportLongest.median.toFixed(0)} ms); heap ${(r.heapAfterExport.median / 1e6).toFixed(0)} MB` : ''));
                }
            }
        }
        const historyFile = option('--history-large', '');
        if (historyFile) {
            const pages = [['after', pageHtml]];
            const beforeFile = option('--before-page', '');
            if (beforeFile) pages.push(['before', await fs.readFile(beforeFile)]);
            report.history = await historyCompared(browser, { binary, zolm: historyFile, pages,
                turns: Number(option('--turns', '2')), rounds: Number(option('--history-rounds', '3')),
                profileDir: option('--profile', '') });
            for (const [label, h] of Object.entries(report.history)) {
                console.error(`[page] history (${label}): comparing the newest version ${h.compare.median.toFixed(0)} ms ` +
                    `(min ${h.compare.min.toFixed(0)}, max ${h.compare.max.toFixed(0)}), longest task ${h.longestTask.median.toFixed(0)} ms ` +
                    `(max ${h.longestTask.max.toFixed(0)}), tasks over 50 ms ${h.tasksOver50.median}, longest frame gap ` +
                    `${h.longestFrameGap.median.toFixed(0)} ms; list shown ${h.listShown.median.toFixed(0)} ms` +
                    (h.countsFirst ? `, counts filled ${h.countsFirst.median.toFixed(0)} ms the first time, ` +
                        `${h.countsAgain.median.toFixed(0)} ms again` : '') + `; shown: ${h.shown}`);
            }
        }
        const cardsJson = option('--cards-json', '');
        if (cardsJson) {
            const pages = [['after', pageHtml]];
            const beforeFile = option('--before-page', '');
            if (beforeFile) pages.push(['before', await fs.readFile(beforeFile)]);
            report.largeCategory = await largeCategoryBench(browser, pages, cardsJson, Number(option('--rounds', '5')),
                                                            Number(option('--turns', '2')));
            for (const [label, c] of Object.entries(report.largeCategory)) {
                console.error(`[page] category (${label}, ${c.blocks} blocks) "${c.caption}" of ${c.cards} cards: open to first ` +
                    `frame ${c.open.median.toFixed(1)} ms (p95 ${c.open.p95.toFixed(1)}), scroll ${c.fps.median.toFixed(1)} ` +
                    `frames/s (frame median ${c.frameTime.median.toFixed(1)} ms, p95 ${c.frameTime.p95.toFixed(1)}, max ` +
                    `${c.frameTime.max.toFixed(1)}), long tasks opening ${c.openLongTasks.length}, scrolling ` +
                    `${c.scrollLongTasks.length}, ${c.drawnCards} cards in the document after the scroll`);
            }
        }
        const startUpFile = option('--startup-large', '');
        if (startUpFile) {
            const pages = [['after', pageHtml], ['before', await fs.readFile(option('--before-page'))]];
            report.startUpCompared = await startUpCompared(browser, { binary, zolm: startUpFile, pages,
                turns: Number(option('--turns', '3')), rounds: Number(option('--large-rounds', '3')) });
            for (const [label, r] of Object.entries(report.startUpCompared)) {
                console.error(`[page] start-up (${label}, page ${r.pageBytes} bytes, ${r.blocks} blocks): ` +
                    `tree shown ${r.openToTree.median.toFixed(0)} ms (min ${r.openToTree.min.toFixed(0)})`);
            }
        }
        if (checksJson) {
            const c = report.checks = await checksBench(browser, pageHtml, checksJson,
                Number(option('--rounds', '5')), Number(option('--keys', '60')));
            console.error(`[page] checks of ${c.blocks} blocks: structure after load ${c.load.median.toFixed(1)} ms, full with the panel ` +
                `${c.full.median.toFixed(1)} ms, per keystroke ${c.keystroke.check.median.toFixed(2)} ms, after an applied ` +
                `edit ${c.edited.median.toFixed(1)} ms, after a rename ${c.renamed.median.toFixed(1)} ms`);
            const g = c.grouped;
            console.error(`[page] grouped check panel: shown ${g.shown.median.toFixed(1)} ms (${g.shownOverLines.median.toFixed(2)}× ` +
                `the lines baseline; ${g.open[0].pieces} pieces, p95 ${g.piece.p95.toFixed(1)} ms, longest ` +
                `${g.longestPiece.median.toFixed(1)} ms (median of the rounds; max ${g.longestPiece.max.toFixed(1)}); ` +
                `tasks over 50 ms by round: ${g.longTasks.map((tasks) => tasks.length).join(', ')}), ` +
                `${g.groupsDrawn} groups drawn, the largest ` +
                `"${g.titles[0]}" opened in ${g.groupOpened.toFixed(1)} ms; its name created: task ${g.created.task.toFixed(1)} ms, ` +
                `up to date ${g.created.upToDate.toFixed(1)} ms (longest piece ${g.created.longestPiece.toFixed(1)} ms, ` +
                `${g.created.longTasks.length} long tasks); deleted: task ${g.deleted.task.toFixed(1)} ms, up to date ` +
                `${g.deleted.upToDate.toFixed(1)} ms (longest piece ${g.deleted.longestPiece.toFixed(1)} ms, ` +
                `${g.deleted.longTasks.length} long tasks)`);
        }
    } finally {
        await browser.close();
    }
    await fs.writeFile(outFile, JSON.stringify(report, null, 1));
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
