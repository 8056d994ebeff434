// Page timings of the editor in Debian's Chromium on a configuration of 10,000 blocks:
//   * the tree drawn after the start-up load: from the moment the answer's JSON has arrived
//     to the end of renderTree and the layout it causes;
//   * openCategory on a group of 2,000 blocks (its cards built and laid out);
//   * updatePreviewLive at each keystroke typed into a block of 1,000 content lines.
// The page is the real one, unchanged: the document that the build assembles from web/ and embeds
// (build/release/web/index.html unless --page names another); the timings come from
// performance.now() inside the page, through wrappers installed with page.evaluate and an init
// script. The page and the JSON are served by request interception, so no server and no port are
// needed.
//
// With --checks-json FILE (a configuration of about 80,000 blocks), the checks as well:
//   * the structure check of every block after the load (checkStructureOfAll), and the full check
//     (then every block's references and the objects by name, readReferencesOfAll) with the
//     "Проверка конфигурации" panel drawn;
//   * the structure check of the open block's form at each keystroke typed into its largest block;
//   * the update after one applied block, its content changed or its name.
// That page and its JSON are served by a small HTTP server of this process on a free loopback
// port: request interception cannot carry a JSON of that size.
//
// Usage: node bench/page_bench.mjs --json FILE --out FILE [--rounds N] [--keys N] [--group CAPTION]
//        [--page FILE]        the assembled page (default build/release/web/index.html)
//        [--extra-css FILE]   style rules added after the page's own (to try a change out)
//        [--checks-json FILE] the large configuration for the checks' figures
import fs from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ORIGIN = 'http://127.0.0.1:8089';

function option(name, fallback) {
    const at = process.argv.indexOf(name);
    if (at >= 0 && at + 1 < process.argv.length) return process.argv[at + 1];
    if (fallback === undefined) {
        console.error('usage: node bench/page_bench.mjs --json FILE --out FILE [--rounds N] [--keys N] ' +
            '[--group CAPTION] [--page FILE] [--extra-css FILE] [--checks-json FILE]');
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
// is parsed, and wraps renderTree as soon as the page's script has defined it.
function instrument(extraCss) {
    const bench = (window.__bench = { arrived: [], parsed: [], trees: [] });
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
        const renderTree = window.renderTree;
        window.renderTree = function timedRenderTree() {
            const start = performance.now();
            renderTree();
            const scripted = performance.now();
            void document.getElementById('tree').offsetHeight;  // lay the tree out
            bench.trees.push({ start, scripted, laidOut: performance.now() });
        };
    });
}

async function startUp(page) {
    await page.goto(ORIGIN + '/', { waitUntil: 'load' });
    await page.waitForFunction(() => window.__bench.trees.length > 0 && configData.length > 0);
    return page.evaluate(() => {
        const { arrived, parsed, trees } = window.__bench;
        if (arrived.length === 0) throw new Error('the start-up load did not read its answer with json()');
        const tree = trees[0];
        return {
            blocks: configData.length,
            treeItems: document.querySelectorAll('#tree .tree-item').length,
            drawn: tree.laidOut - arrived[0],
            parse: parsed[0] - arrived[0],
            script: tree.scripted - tree.start,
            layout: tree.laidOut - tree.scripted,
        };
    });
}

// The category view may draw its first cards at once and fill the others in later slices:
// "drawn" is the synchronous part with its layout, "complete" the moment every card of the group
// has its title and its rows (cards are filled in order, so the last one is the test).
async function category(page, caption) {
    return page.evaluate(async (caption) => {
        const expected = configData.filter((r) => r.type !== 'EOF_COMMENTS' &&
            captionOfType(r.type) === caption).length;
        const content = document.getElementById('category-content');
        const cards = () => content.querySelectorAll('.entity-card').length;
        const filled = () => cards() === expected &&
            (expected === 0 || content.lastElementChild.children.length > 1);
        const start = performance.now();
        openCategory(caption);
        const scripted = performance.now();
        void content.offsetHeight;
        const laidOut = performance.now();
        const firstCards = content.querySelectorAll('.entity-card > :nth-child(2)').length;
        while (!filled() && performance.now() - start < 20000) {
            await new Promise((resolve) => setTimeout(resolve, 0));
        }
        void content.offsetHeight;
        const complete = performance.now();
        return { cards: cards(), firstCards, filled: filled(), drawn: laidOut - start, script: scripted - start,
            layout: laidOut - scripted, complete: complete - start };
    }, caption);
}

// Opens the block with the most content lines and types into the middle of its content; every
// keystroke's input event calls updatePreviewLive, timed together with the layout it causes.
async function typing(page, keys) {
    const block = await page.evaluate(() => {
        const lines = (record) => (record.content || '').split('\n').length - 1;
        const record = configData.reduce((best, r) => (lines(r) > lines(best) ? r : best));
        openBlock(record.id);
        const updatePreviewLive = window.updatePreviewLive;
        window.__bench.previews = [];
        window.updatePreviewLive = function timedPreview() {
            const start = performance.now();
            updatePreviewLive();
            const scripted = performance.now();
            void document.getElementById('preview-content').offsetHeight;
            window.__bench.previews.push({ script: scripted - start, drawn: performance.now() - start });
        };
        const content = document.getElementById('edit-content');
        const middle = content.value.indexOf('\n', content.value.length >> 1);
        content.focus();
        content.setSelectionRange(middle, middle);
        return { type: record.type, lines: lines(record) };
    });
    await page.keyboard.type(' Новое'.repeat(Math.ceil(keys / 6)).slice(0, keys));
    const previews = await page.evaluate(() => window.__bench.previews);
    return { ...block, keystrokes: previews.length,
        drawn: summary(previews.map((p) => p.drawn)), script: summary(previews.map((p) => p.script)) };
}

// Serves the page at / and the configuration at /api/load from this process.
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
    await page.waitForFunction(() => typeof checkIndex !== 'undefined' && checkIndex.ran, null, { timeout: 120000 });
    return page.evaluate((rounds) => {
        const load = [];
        const full = [];
        const lines = [];
        const panel = document.getElementById('check-panel');
        for (let round = 0; round < rounds; round++) {
            // The baseline: every content's lines counted with indexOf, the least a check of
            // every line can cost.
            const counting = performance.now();
            let count = 0;
            for (const record of configData) {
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
        return { blocks: configData.length, structureProblems: checkIndex.problemRecords,
            danglingReferences: checkIndex.danglingReferences, duplicateRecords: checkIndex.duplicateRecords,
            references: configData.reduce((sum, record) => sum + recordCheck(record).refTo - recordCheck(record).refFrom, 0),
            panelEntries: panel.querySelectorAll('.check-entry').length, contentLines: window.__bench.lines, load, full, lines };
    }, rounds);
}

// The open block's structure check at each keystroke, typed into the middle of the block with the
// most content lines (timed through the global name the input listener calls).
async function checkPerKeystroke(page, keys) {
    const block = await page.evaluate(() => {
        const lines = (record) => (record.content || '').split('\n').length - 1;
        const record = configData.reduce((best, r) => (lines(r) > lines(best) ? r : best));
        openBlock(record.id);
        const check = window.checkOpenBlockForm;
        window.__bench.untimedCheck = check;
        window.__bench.keystrokeChecks = [];
        window.checkOpenBlockForm = function timedCheck() {
            const start = performance.now();
            check();
            window.__bench.keystrokeChecks.push(performance.now() - start);
        };
        const content = document.getElementById('edit-content');
        const middle = content.value.indexOf('\n', content.value.length >> 1);
        content.focus();
        content.setSelectionRange(middle, middle);
        return { type: record.type, lines: lines(record) };
    });
    await page.keyboard.type(' Новое'.repeat(Math.ceil(keys / 6)).slice(0, keys));
    const times = await page.evaluate(() => {
        window.checkOpenBlockForm = window.__bench.untimedCheck;
        return window.__bench.keystrokeChecks;
    });
    return { ...block, keystrokes: times.length, check: summary(times) };
}

// The update after one applied block, with the panel open: an ordinary document gets one more
// field `rounds` times, then a new name `rounds` times (a name change looks again at every
// reference to the old and the new name).
async function checkAfterApplied(page, rounds) {
    return page.evaluate((rounds) => {
        const change = window.checkAfterChange;
        const times = [];
        window.checkAfterChange = function timedChange(...args) {
            void document.body.offsetHeight; // the layout of what came before (the tree) is not the checks'
            const start = performance.now();
            change(...args);
            void document.getElementById('check-panel').offsetHeight;
            times.push(performance.now() - start);
        };
        document.getElementById('check-panel').classList.remove('hidden');
        const record = configData.find((r) => r.type === 'ДОКУМЕНТ' && (r.content || '').split('\n').length < 60);
        openBlock(record.id);
        const content = document.getElementById('edit-content');
        const name = document.getElementById('edit-name');
        for (let round = 0; round < rounds; round++) {
            content.value += 'ПОЛЕ Добавлено' + round + ' ВЫБОР Справочник.Склады\n';
            saveActiveBlock();
        }
        const edited = times.splice(0);
        for (let round = 0; round < rounds; round++) {
            name.value = record.name + 'Новое' + round;
            saveActiveBlock();
        }
        const renamed = times.splice(0);
        window.checkAfterChange = change;
        return { edited, renamed };
    }, rounds);
}

async function checksBench(browser, pageHtml, jsonFile, rounds, keys) {
    const json = await fs.readFile(jsonFile);
    const server = await serveLocally(pageHtml, json);
    try {
        const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
        await context.addInitScript(() => {
            window.__bench = {};
        });
        const page = await context.newPage();
        page.on('pageerror', (error) => console.error('[page] error:', error.message));
        page.on('dialog', (dialog) => dialog.accept());
        await page.goto(server.url, { waitUntil: 'load' });
        const afterLoad = await checksAfterLoad(page, rounds);
        const keystroke = await checkPerKeystroke(page, keys);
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
            edited: summary(applied.edited), renamed: summary(applied.renamed) };
    } finally {
        await server.close();
    }
}

async function main() {
    const jsonFile = option('--json');
    const outFile = option('--out');
    const rounds = Number(option('--rounds', '5'));
    const keys = Number(option('--keys', '60'));
    const pageFile = option('--page', path.join(repoRoot, 'build', 'release', 'web', 'index.html'));
    const page_ = await fs.readFile(pageFile).catch(() => {
        throw new Error(`the assembled page ${pageFile} is missing; make it with ` +
            '`cmake --preset release && cmake --build --preset release --target zolm_page_html` or name it with --page');
    });
    const json = await fs.readFile(jsonFile);

    const browser = await chromium.launch({
        executablePath: process.env.ZOLM_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
    });
    const results = { jsonBytes: json.length, startUp: [], category: [] };
    try {
        const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
        await context.route('**/*', (route) => {
            const url = new URL(route.request().url());
            if (url.pathname === '/api/load') {
                return route.fulfill({ status: 200, contentType: 'application/json', body: json });
            }
            return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: page_ });
        });
        const extraCssFile = option('--extra-css', '');
        await context.addInitScript(instrument, extraCssFile ? await fs.readFile(extraCssFile, 'utf8') : '');
        const page = await context.newPage();
        page.on('pageerror', (error) => console.error('[page] error:', error.message));
        page.on('dialog', (dialog) => dialog.accept());

        for (let round = 0; round < rounds; round++) {
            results.startUp.push(await startUp(page));
        }
        // The documents: 2,000 of the generated 10,000 blocks, with the richest cards.
        const caption = option('--group', 'Документы');
        for (let round = 0; round < rounds; round++) {
            results.category.push(await category(page, caption));
        }
        results.categoryCaption = caption;
        results.typing = await typing(page, keys);
        const checksJson = option('--checks-json', '');
        if (checksJson) results.checks = await checksBench(browser, page_, checksJson, rounds, keys);
    } finally {
        await browser.close();
    }

    const pick = (list, key) => summary(list.map((entry) => entry[key]));
    const report = {
        jsonBytes: results.jsonBytes,
        blocks: results.startUp[0].blocks,
        treeItems: results.startUp[0].treeItems,
        tree: { drawn: pick(results.startUp, 'drawn'), parse: pick(results.startUp, 'parse'),
            script: pick(results.startUp, 'script'), layout: pick(results.startUp, 'layout') },
        category: { caption: results.categoryCaption, cards: results.category[0].cards,
            firstCards: results.category[0].firstCards,
            drawn: pick(results.category, 'drawn'), script: pick(results.category, 'script'),
            layout: pick(results.category, 'layout'), complete: pick(results.category, 'complete') },
        preview: results.typing,
        ...(results.checks ? { checks: results.checks } : {}),
    };
    await fs.writeFile(outFile, JSON.stringify(report, null, 1));
    console.error(`[page] tree ${report.tree.drawn.median.toFixed(1)} ms, ` +
        `category of ${report.category.cards}: first ${report.category.firstCards} in ` +
        `${report.category.drawn.median.toFixed(1)} ms, all in ${report.category.complete.median.toFixed(1)} ms, ` +
        `preview ${report.preview.drawn.median.toFixed(2)} ms per keystroke`);
    if (report.checks) {
        const c = report.checks;
        console.error(`[page] checks of ${c.blocks} blocks: structure after load ${c.load.median.toFixed(1)} ms, full with the panel ` +
            `${c.full.median.toFixed(1)} ms, per keystroke ${c.keystroke.check.median.toFixed(2)} ms, after an applied ` +
            `edit ${c.edited.median.toFixed(1)} ms, after a rename ${c.renamed.median.toFixed(1)} ms`);
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
