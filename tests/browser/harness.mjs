// Shared helpers of the browser tests: run the real configurator in a throw-away folder on the
// fixed port 8089, drive Debian's Chromium through playwright-core, and watch what a page says
// (console messages, page errors, alert/confirm/leave-page dialogs).
//
// Run the tests one file at a time and under the port lock:
//   flock /tmp/zolm-port-8089.lock node --test --test-concurrency=1 tests/browser/

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const PORT = 8089;
export const BASE_URL = `http://127.0.0.1:${PORT}/`;

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

/**
 * The configurator executable under test: env ZOLM_BIN, else the release build. A Windows
 * executable (".exe") runs under Wine (env ZOLM_WINE, else /usr/lib/wine/wine64).
 */
export function configuratorBinary() {
    return process.env.ZOLM_BIN || path.join(repoRoot, 'build', 'release', 'bin', 'zolm-configurator');
}

/** Text of examples/main.zolm, or null while that sample does not exist. */
export async function sampleConfig() {
    try {
        return await fs.readFile(path.join(repoRoot, 'examples', 'main.zolm'), 'utf8');
    } catch {
        return null;
    }
}

/** Folder for screenshots and other outputs kept after a run (git-ignored). */
export async function artifactsDir() {
    const dir = path.join(repoRoot, 'artifacts');
    await fs.mkdir(dir, { recursive: true });
    return dir;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A bound on a wait that does not itself keep the process alive: a file's run ends once its work is
// done, not when the bound would have passed (a 15 s bound on the browser's close, with an ordinary
// timer, held every file's run open for 15 s after its last test).
const bound = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

const running = new Set();
process.on('exit', () => {
    for (const child of running) {
        try {
            child.kill('SIGKILL');
        } catch {
            // already gone
        }
    }
});

// The answer is asked for uncompressed and its body awaited for a bounded time: Node's fetch, aborted
// while it decompresses a body (the page, gzip-compressed for a client that accepts it), may never
// settle, and the file's run then waits for ever.
async function answersOnPort(probePath) {
    try {
        const response = await fetch(new URL(probePath, BASE_URL), {
            signal: AbortSignal.timeout(1000), headers: { 'Accept-Encoding': 'identity' } });
        const bodyLate = bound(3000).then(() => {
            throw new Error('the probe\'s answer did not arrive');
        });
        await Promise.race([response.arrayBuffer(), bodyLate]);
        return true;
    } catch {
        return false;
    }
}

/**
 * Starts a copy of the configurator in a fresh temporary folder.
 *
 * options.config     text (or Buffer) of dsl_scripts/main.zolm; null or undefined: no file at all
 * options.indexHtml  optional text of an index.html placed in the working directory (served
 *                    instead of the compiled-in page); without it, env ZOLM_INDEX_HTML may name a
 *                    page file to serve that way, to try page changes without rebuilding the
 *                    executable (e.g. build/release/web/index.html, assembled from web/ by
 *                    `cmake --build --preset release --target zolm_page_html`)
 * options.binary     optional path of the executable (default: configuratorBinary())
 * options.keepDir    leave the folder in place after stop() (for debugging)
 *
 * Returns { url, dir, configPath, readConfig(), writeConfig(text), logs(), stdout(), exitCode(), stop() }.
 * readConfig() gives the file's text, or null when it does not exist; the service reads the file
 * anew for every load, so writeConfig() between page loads needs no restart.
 */
export async function startConfigurator({ config = null, indexHtml = null, binary, keepDir = false } = {}) {
    const source = binary || configuratorBinary();
    try {
        await fs.access(source, fs.constants.X_OK);
    } catch {
        throw new Error(
            `configurator executable not found at ${source}; build it with ` +
                '`cmake --preset release && cmake --build --preset release --target zolm-configurator` ' +
                'or point ZOLM_BIN at it');
    }

    const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'zolm-browser-'));
    const underWine = source.endsWith('.exe');
    const executable = path.join(dir, underWine ? 'zolm-configurator.exe' : 'zolm-configurator');
    await fs.copyFile(source, executable);
    await fs.chmod(executable, 0o755);
    const configPath = path.join(dir, 'dsl_scripts', 'main.zolm');
    if (config !== null && config !== undefined) {
        await fs.mkdir(path.dirname(configPath), { recursive: true });
        await fs.writeFile(configPath, config);
    }
    if (indexHtml !== null && indexHtml !== undefined) {
        await fs.writeFile(path.join(dir, 'index.html'), indexHtml);
    } else if (process.env.ZOLM_INDEX_HTML) {
        await fs.copyFile(process.env.ZOLM_INDEX_HTML, path.join(dir, 'index.html'));
    }

    // The configurator opens the user's browser half a second after start; in tests that must be a
    // no-op, so the launchers it may call are shadowed by scripts that do nothing. (Under Wine,
    // "cmd /c start" hands the address to winebrowser, which runs the host's xdg-open.)
    const shims = path.join(dir, '.no-browser');
    await fs.mkdir(shims);
    for (const name of ['xdg-open', 'open', 'x-www-browser', 'sensible-browser', 'www-browser']) {
        await fs.writeFile(path.join(shims, name), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    }

    let stderrText = '';
    let stdoutText = '';
    const [program, args] = underWine
        ? [process.env.ZOLM_WINE || '/usr/lib/wine/wine64', [executable]]
        : [executable, []];
    const child = spawn(program, args, {
        cwd: dir,
        env: { ...process.env, PATH: `${shims}:${process.env.PATH}`, BROWSER: 'true' },
        stdio: ['pipe', 'pipe', 'pipe'],
    });
    running.add(child);
    let exited = null;
    child.on('exit', (code, signal) => {
        exited = { code, signal };
        running.delete(child);
    });
    child.on('error', () => {}); // reported through `exited` / the wait below
    child.stderr.setEncoding('utf8');
    child.stdout.setEncoding('utf8');
    child.stderr.on('data', (chunk) => (stderrText += chunk));
    child.stdout.on('data', (chunk) => (stdoutText += chunk));

    const stop = async () => {
        if (exited === null) {
            child.kill('SIGTERM');
            const gone = once(child, 'exit').then(() => true);
            if (!(await Promise.race([gone, bound(3000).then(() => false)]))) {
                child.kill('SIGKILL');
                await gone;
            }
        }
        if (!keepDir) await fs.rm(dir, { recursive: true, force: true });
    };

    // Ready when the port answers AND our own process logged the probe request: a stale server
    // of someone else on the port must not pass for ours.
    const probePath = `/harness-ready-${process.pid}-${Date.now()}`;
    const deadline = Date.now() + (underWine ? 60000 : 20000);
    for (;;) {
        if (exited !== null || stderrText.includes('[CRITICAL ERROR]')) {
            await stop();
            throw new Error(`configurator did not start (${JSON.stringify(exited)}):\n${stderrText}\n${stdoutText}`);
        }
        if ((await answersOnPort(probePath)) && stderrText.includes(probePath)) break;
        if (Date.now() > deadline) {
            await stop();
            throw new Error(`configurator did not answer on port ${PORT}:\n${stderrText}\n${stdoutText}`);
        }
        await sleep(100);
    }

    return {
        url: BASE_URL,
        dir,
        configPath,
        async readConfig() {
            try {
                return await fs.readFile(configPath, 'utf8');
            } catch (error) {
                if (error.code === 'ENOENT') return null;
                throw error;
            }
        },
        /** Replaces the configuration file (text or Buffer), or removes it when given null. */
        async writeConfig(text) {
            if (text === null || text === undefined) {
                await fs.rm(configPath, { force: true });
                return;
            }
            await fs.mkdir(path.dirname(configPath), { recursive: true });
            await fs.writeFile(configPath, text);
        },
        logs: () => stderrText,
        stdout: () => stdoutText,
        exitCode: () => exited,
        stop,
    };
}

/** Debian's Chromium, headless, through playwright-core. */
export function launchBrowser() {
    return chromium.launch({
        executablePath: process.env.ZOLM_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
    });
}

/**
 * Records what a page says and answers its dialogs.
 *
 * Alerts and leave-page questions are accepted; confirmation boxes are answered with the value set
 * by answerConfirm(true|false) (accept by default). Each dialog is recorded as { type, message }.
 */
export function watchPage(page) {
    const consoleMessages = [];
    const pageErrors = [];
    const dialogs = [];
    const waiters = [];
    let confirmAnswer = true;

    const onConsole = (message) => consoleMessages.push({ type: message.type(), text: message.text() });
    const onPageError = (error) => pageErrors.push(String(error));
    const onDialog = async (dialog) => {
        const entry = { type: dialog.type(), message: dialog.message() };
        dialogs.push(entry);
        for (const waiter of [...waiters]) {
            if (waiter.predicate(entry)) {
                waiters.splice(waiters.indexOf(waiter), 1);
                waiter.resolve(entry);
            }
        }
        try {
            if (entry.type === 'confirm' && !confirmAnswer) await dialog.dismiss();
            else await dialog.accept();
        } catch {
            // the page may have gone meanwhile
        }
    };
    page.on('console', onConsole);
    page.on('pageerror', onPageError);
    page.on('dialog', onDialog);

    return {
        console: consoleMessages,
        errors: pageErrors,
        dialogs,
        answerConfirm(answer) {
            confirmAnswer = answer;
        },
        /** Waits for a dialog (already recorded or coming) that matches; rejects after timeoutMs. */
        waitForDialog(predicate = () => true, timeoutMs = 5000) {
            const seen = dialogs.find(predicate);
            if (seen) return Promise.resolve(seen);
            return new Promise((resolve, reject) => {
                const waiter = { predicate, resolve };
                waiters.push(waiter);
                setTimeout(() => {
                    const index = waiters.indexOf(waiter);
                    if (index >= 0) {
                        waiters.splice(index, 1);
                        reject(new Error(`no matching dialog within ${timeoutMs} ms; seen: ${JSON.stringify(dialogs)}`));
                    }
                }, timeoutMs);
            });
        },
        clear() {
            consoleMessages.length = 0;
            pageErrors.length = 0;
            dialogs.length = 0;
        },
        /** Stops watching the page (it goes on to another test). */
        stop() {
            page.off('console', onConsole);
            page.off('pageerror', onPageError);
            page.off('dialog', onDialog);
        },
    };
}

/**
 * Opens the editor in a new browser context and waits until its start-up load has been handled
 * (the tree drawn, the missing-file notice shown, or the failure noted).
 *
 * options.route        optional (context) => Promise, run before navigation, e.g. to intercept
 *                      "/api/load" with context.route(...)
 * options.waitForLoad  false to skip waiting for the start-up load (e.g. for an override page)
 * options.viewport     default 1400 x 900
 *
 * Returns { context, page, watch, close() }.
 */
export async function openEditor(browser, url = BASE_URL, { route, waitForLoad = true, viewport } = {}) {
    const context = await editorContext(browser, viewport);
    if (route) await route(context);
    const page = await context.newPage();
    const watch = watchPage(page);
    await page.goto(url);
    if (waitForLoad) await waitForStartupLoad(page);
    return { context, page, watch, close: () => context.close() };
}

const defaultViewport = { width: 1400, height: 900 };

async function editorContext(browser, viewport) {
    const context = await browser.newContext({ viewport: viewport || defaultViewport });
    context.setDefaultTimeout(10000);
    // The page's test hook: what the page's state holds, where no view of the page shows it.
    await context.addInitScript(() => {
        window.zolmProbe = {};
    });
    return context;
}

/**
 * A page that the tests of one file take in turn: a new browser page costs Chromium about as much
 * as the test itself, a navigation of the same page a third of it. Each test gets the page anew
 * from the start: the page it left is first left for a blank one (a leave-page question it asks is
 * answered there, and seen by that test's watch), the routes of the page and its context, a
 * slowed processor, keys held down and the pointer's place are undone, the viewport is set again,
 * and the editor is loaded as a new page would load it. A page that a test closed is replaced. One test at a time: a second editor that a
 * test opens meanwhile gets a page of its own.
 */
function pageKeeper() {
    let kept = null;
    let inUse = false;
    return {
        /** Gives { context, page, watch, close } like openEditor, or null while the page is in use. */
        async open(browser, url, { waitForLoad = true, viewport } = {}) {
            if (inUse) return null;
            inUse = true;
            try {
                if (kept === null || kept.page.isClosed()) {
                    await kept?.context.close().catch(() => {});
                    const context = await editorContext(browser, viewport);
                    const page = await context.newPage();
                    kept = { context, page, cdp: await context.newCDPSession(page), watch: null };
                } else {
                    await kept.page.goto('about:blank');
                    kept.watch.stop();
                    // No key held down and the pointer over no element, as on a new page.
                    for (const key of ['Shift', 'Control', 'Alt', 'Meta']) await kept.page.keyboard.up(key);
                    await kept.page.mouse.move(0, 0);
                    await kept.page.unrouteAll({ behavior: 'ignoreErrors' });
                    await kept.context.unrouteAll({ behavior: 'ignoreErrors' });
                    await kept.cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
                    await kept.page.setViewportSize(viewport || defaultViewport);
                }
                kept.watch = watchPage(kept.page);
                await kept.page.goto(url);
                if (waitForLoad) await waitForStartupLoad(kept.page);
            } catch (error) {
                inUse = false;
                throw error;
            }
            const { context, page, watch } = kept;
            return { context, page, watch, close: async () => {
                inUse = false;
            } };
        },
        async close() {
            await kept?.context.close().catch(() => {});
            kept = null;
        },
    };
}

/**
 * Waits until the page has handled the answer of "/api/load", whatever it was: the tree is busy
 * (aria-busy) while a load runs.
 */
export async function waitForStartupLoad(page, timeoutMs = 10000) {
    await page.waitForFunction(() => {
        const tree = document.getElementById('tree');
        return tree !== null && !tree.hasAttribute('aria-busy');
    }, null, { timeout: timeoutMs });
}

/** Waits until the checks of the whole configuration have run (the sidebar's summary says so). */
export async function waitForChecks(page) {
    await page.waitForFunction(() => {
        const summary = document.getElementById('check-summary');
        return summary !== null && !summary.closest('.hidden') && !summary.textContent.endsWith('…');
    });
}

/**
 * Waits until the tree shows the result of the query that the search field holds: the search's
 * status line is busy (aria-busy) while a search runs.
 */
export async function waitForSearchResult(page) {
    await page.waitForFunction(() => !document.getElementById('tree-search-status').hasAttribute('aria-busy'));
}

/** Closes the page as a user leaves it; gives whether the browser asked before leaving. */
export async function leavingAsks(page, watch) {
    watch.clear();
    const closed = page.waitForEvent('close');
    await page.close({ runBeforeUnload: true });
    await closed;
    return watch.dialogs.some((dialog) => dialog.type === 'beforeunload');
}

/**
 * One server and one browser for a whole test file: call in before(), stop in after().
 * Returns { server, browser, withEditor(options, body), restart(options), stop() }; restart()
 * starts the configurator again with other options (a new folder) and keeps the browser.
 */
export async function startSession(options = {}) {
    const keeper = pageKeeper();
    const session = {
        server: await startConfigurator(options),
        browser: await launchBrowser(),
        /**
         * Opens the editor as openEditor does, on the page that the session's tests take in turn
         * (see pageKeeper) unless options.route asks for a context of its own or that page is in
         * use; close() hands the page back.
         */
        async openEditor(openOptions = {}) {
            const url = session.server.url;
            if (openOptions.route === undefined) {
                const kept = await keeper.open(session.browser, url, openOptions);
                if (kept !== null) return kept;
            }
            return openEditor(session.browser, url, openOptions);
        },
        /**
         * Opens the editor, runs body(editor) and closes the editor again, also when body fails;
         * gives what body gave. options.config, when present, first replaces the configuration
         * file (null removes it); the other options go to openEditor(). Without options the page
         * opens on the file as it stands.
         */
        async withEditor(options, body) {
            if (typeof options === 'function') [options, body] = [{}, options];
            const { config, ...openOptions } = options;
            if ('config' in options) await session.server.writeConfig(config);
            const editor = await session.openEditor(openOptions);
            try {
                return await body(editor);
            } finally {
                await editor.close();
            }
        },
        async restart(newOptions = {}) {
            await session.server.stop();
            session.server = await startConfigurator(newOptions);
            return session.server;
        },
        async stop() {
            // Chromium may have exited without Playwright's close ever settling (seen once in a
            // loaded run: the browser gone, the file's run waiting for ever); the configurator
            // is stopped all the same.
            if (session.browser) {
                await Promise.race([keeper.close(), bound(15000)]);
                await Promise.race([session.browser.close().catch(() => {}), bound(15000)]);
            }
            await session.server?.stop();
        },
    };
    return session;
}

/**
 * Registers before() and after() hooks that give the calling test file one session (see
 * startSession) for all its tests. The returned object stands for that session once it runs:
 * { server, browser, withEditor(options, body) }.
 */
export function sessionForFile(options = {}) {
    let session = null;
    before(async () => {
        session = await startSession(options);
    });
    after(async () => {
        await session?.stop();
    });
    return {
        get server() {
            return session.server;
        },
        get browser() {
            return session.browser;
        },
        withEditor: (...args) => session.withEditor(...args),
        openEditor: (...args) => session.openEditor(...args),
    };
}

/**
 * Like sessionForFile, and a fresh editor page for each test, opened on the configuration as
 * given (options.config written again first). Returns { session, editor } where editor is the
 * current test's { context, page, watch }.
 */
export function freshEditorForEachTest(options = {}) {
    let editor = null;
    // Registered before the session's own after(): the last page closes before the session stops.
    after(async () => {
        await editor?.close();
    });
    const session = sessionForFile(options);
    beforeEach(async () => {
        await editor?.close();
        await session.server.writeConfig(options.config);
        editor = await session.openEditor();
    });
    return {
        session,
        get editor() {
            return editor;
        },
    };
}

/**
 * Like sessionForFile, and also one editor page opened on the file's configuration before the
 * first test and closed after the last: the tests share that page. Returns { session, editor }
 * where editor stands for { context, page, watch } of that page.
 */
export function editorForFile(options = {}) {
    let session = null;
    let editor = null;
    before(async () => {
        session = await startSession(options);
        editor = await openEditor(session.browser, session.server.url);
    });
    after(async () => {
        await editor?.close();
        await session?.stop();
    });
    return {
        session: {
            get server() {
                return session.server;
            },
            get browser() {
                return session.browser;
            },
        },
        editor: {
            get context() {
                return editor.context;
            },
            get page() {
                return editor.page;
            },
            get watch() {
                return editor.watch;
            },
        },
    };
}

/** Texts of the tree as the user sees them: [{ group, items: [...] }] in tree order. */
export async function treeGroups(page) {
    return page.$$eval('#tree > *', (nodes) => {
        const groups = [];
        for (const node of nodes) {
            if (node.classList.contains('tree-group')) groups.push({ group: node.textContent, items: [] });
            else if (node.classList.contains('tree-item') && groups.length) groups.at(-1).items.push(node.textContent);
        }
        return groups;
    });
}

/** Which of the three editor views are shown (not carrying the class "hidden"). */
export async function shownViews(page) {
    return page.$$eval('#empty-state, #category-view, #workspace-area', (nodes) =>
        nodes.filter((node) => !node.classList.contains('hidden')).map((node) => node.id));
}

/** Escapes a text for use inside a regular expression. */
export function escapeRegExp(text) {
    return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The tree entry whose whole text is `name`. */
export function treeItem(page, name) {
    return page.locator('#tree > .tree-item', { hasText: new RegExp(`^${escapeRegExp(name)}$`) });
}

/** The tree group title for `caption` (whatever its count). */
export function groupTitle(page, caption) {
    return page.locator('#tree > .tree-group', {
        hasText: new RegExp(`^📂 ${escapeRegExp(caption)} \\(\\d+\\)$`),
    });
}

/**
 * Scrolls the region `selector` as a user would, a window's height at a time from the top, until
 * `locator` is drawn: the tree and the category view's cards are virtual lists that hold only what
 * is near their visible part. Gives the locator; one that never comes is left to the caller's own
 * wait to report.
 */
export async function scrollRegionTo(page, selector, locator) {
    if ((await locator.count()) > 0) return locator;
    await page.$eval(selector, (region) => { region.scrollTop = 0; });
    for (;;) {
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
        if ((await locator.count()) > 0) return locator;
        const moved = await page.$eval(selector, (region) => {
            const before = region.scrollTop;
            region.scrollTop = before + region.clientHeight;
            return region.scrollTop !== before;
        });
        if (!moved) return locator;
    }
}

/** Scrolls the tree until `locator` (a row of the tree, e.g. from treeItem or groupTitle) is drawn. */
export function scrollTreeTo(page, locator) {
    return scrollRegionTo(page, '#tree', locator);
}

/**
 * Records the requests that the page sends to `pathname` (e.g. "/api/save") as
 * { method, body, headers } in the returned array.
 */
export async function recordRequests(page, pathname) {
    const requests = [];
    // Intercepted (and let through unchanged): Chromium reports a Blob body, as the page's
    // export sends, only for requests that are intercepted.
    await page.route((url) => url.pathname === pathname, (route) => route.continue());
    page.on('request', (request) => {
        if (new URL(request.url()).pathname === pathname) {
            requests.push({ method: request.method(), body: request.postData(), headers: request.headers() });
        }
    });
    return requests;
}

/**
 * Exports through the button and returns the list that the page posted to "/api/save", after
 * the alert that answers it (the export button needs an open block).
 */
export async function exportedList(page, watch) {
    const saves = await recordRequests(page, '/api/save');
    watch.clear();
    await page.click('text=Скомпилировать и Экспортировать');
    await watch.waitForDialog((dialog) => dialog.type === 'alert');
    assert.equal(saves.length, 1);
    return JSON.parse(saves[0].body);
}

/**
 * The content editor's text (#edit-content is its editable element; the editor draws only the
 * lines in sight, so the text is read from the page's probe), line ends as LF.
 */
export async function contentValue(page) {
    return page.evaluate(() => window.zolmProbe.contentEditor.text());
}

/**
 * The content editor: { text, caret: [from, to] (offsets in the text), focused }.
 */
export async function contentState(page) {
    return page.evaluate(() => {
        const editor = window.zolmProbe.contentEditor;
        const { from, to } = editor.selection();
        return { text: editor.text(), caret: [from, to],
                 focused: document.activeElement === document.getElementById('edit-content') };
    });
}

/** Waits until the preview shows what the form holds (it follows typing after a short pause). */
export async function waitForPreview(page) {
    await page.waitForFunction(() => !document.getElementById('preview-content').hasAttribute('aria-busy'));
}

/**
 * Replaces the whole text of the content editor as a user does: everything selected (Ctrl+A),
 * then the new text pasted (or the selection deleted); waits until the preview shows it.
 */
export async function fillContent(page, text) {
    await page.focus('#edit-content');
    await page.keyboard.press('Control+a');
    if (text === '') {
        await page.keyboard.press('Delete');
    } else {
        await page.evaluate((pasted) => {
            const data = new DataTransfer();
            data.setData('text/plain', pasted);
            document.getElementById('edit-content').dispatchEvent(
                new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
        }, text);
    }
    await page.waitForFunction((wanted) => window.zolmProbe.contentEditor.text() === wanted, text);
    await waitForPreview(page);
}

/** Selects [from, to) of the content editor's text (offsets), as a drag of the mouse does. */
export async function selectInContent(page, from, to = from) {
    await page.evaluate(([start, end]) => window.zolmProbe.contentEditor.select(start, end), [from, to]);
}
