// Screenshots of the page for docs/screenshots/: the sample's document view, the history
// comparison and the check panel of an 80,000-object configuration, each at 1024×768 and
// 1920×1080. Run from the repository root after a release build, inside a private loopback:
//
//     unshare -n sh -c 'ip link set lo up; node scripts/screenshots.mjs [CONFIG_80000]'
//
// CONFIG_80000 defaults to bench/out/page-80000-blocks.zolm (bench/run makes it).

import fs from 'node:fs/promises';
import path from 'node:path';

import {
    launchBrowser, openEditor, repoRoot, sampleConfig, scrollTreeTo, startConfigurator, treeItem, waitForChecks,
    waitForPreview,
} from '../tests/browser/harness.mjs';

const sizes = [[1024, 768], [1920, 1080]];
const outDir = path.join(repoRoot, 'docs', 'screenshots');
const largeConfig = process.argv[2] || path.join(repoRoot, 'bench', 'out', 'page-80000-blocks.zolm');

async function shoot(page, name, [width, height]) {
    const file = path.join(outDir, `${name}-${width}x${height}.png`);
    await page.screenshot({ path: file });
    console.log(file);
}

async function sampleShots(browser, server) {
    for (const size of sizes) {
        const viewport = { width: size[0], height: size[1] };
        const editor = await openEditor(browser, server.url, { viewport });
        const { page } = editor;
        await waitForChecks(page);
        await (await scrollTreeTo(page, treeItem(page, 'ПоступлениеТоваров'))).click();
        await waitForPreview(page);
        await shoot(page, 'document-view', size);

        // A save makes a version (the file before it); the comparison shows what the page changed since.
        const blocks = await (await fetch(new URL('/api/load', server.url))).json();
        await fetch(new URL('/api/save', server.url), { method: 'POST', body: JSON.stringify(blocks) });
        await (await scrollTreeTo(page, treeItem(page, 'Склады'))).click();
        await page.focus('#edit-content');
        await page.keyboard.press('Control+End');
        await page.keyboard.type('ПОЛЕ Телефон СТРОКА\n');
        await page.click('#btn-apply');
        await page.click('#btn-history');
        await page.locator('#history-modal').waitFor({ state: 'visible' });
        await page.locator('#history-list .history-item').first().click();
        await page.locator('#history-restore:not([disabled])').waitFor();
        await shoot(page, 'history-comparison', size);
        await editor.close();
        await server.writeConfig(await sampleConfig());
    }
}

async function checkPanelShots(browser, server) {
    for (const size of sizes) {
        const viewport = { width: size[0], height: size[1] };
        const context = await browser.newContext({ viewport });
        context.setDefaultTimeout(180000);
        const page = await context.newPage();
        await page.goto(server.url, { timeout: 180000 });
        await page.waitForFunction(() => {
            const tree = document.getElementById('tree');
            return tree !== null && !tree.hasAttribute('aria-busy');
        }, null, { timeout: 180000 });
        await waitForChecks(page);
        await page.click('#check-summary');
        // The groups are built in slices; the largest group of references opened to its places.
        await page.locator('#check-panel-body:not([aria-busy]) .check-group').first().waitFor();
        await page.locator('#check-panel .check-section[data-section="dangling"] .check-group').first().click();
        await page.locator('#check-panel .check-group-places .check-entry').first().waitFor();
        await shoot(page, 'check-panel-80000', size);
        await context.close();
    }
}

await fs.mkdir(outDir, { recursive: true });
const browser = await launchBrowser();
try {
    if (process.env.ONLY !== 'large') {
        const server = await startConfigurator({ config: await sampleConfig() });
        try {
            await sampleShots(browser, server);
        } finally {
            await server.stop();
        }
    }
    const large = await startConfigurator({ config: await fs.readFile(largeConfig, 'utf8') });
    try {
        await checkPanelShots(browser, large);
    } finally {
        await large.stop();
    }
} finally {
    await browser.close();
}
