// A tree of thousands of blocks: only the rows near the visible part are in the document, rows of
// fixed height stacked without gaps, scrolling draws the rows that come into view, an entry opened
// from elsewhere is scrolled into sight, applied names show in their rows, and the open block
// stays marked through filter changes.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { groupTitle, scrollTreeTo, sessionForFile, shownViews, treeItem, waitForSearchResult } from './harness.mjs';
import { cardTitle, scrollCardsTo } from './preview-page.mjs';

const documents = 2000;
const catalogues = 1000;
const config = [
    ...Array.from({ length: documents }, (_, index) => `ДОКУМЕНТ Документ${index}\n    ПОЛЕ Сумма${index} ЧИСЛО\nКОНЕЦ\n`),
    ...Array.from({ length: catalogues }, (_, index) => `КОЛЛЕКЦИЯ Справочник${index}\n    ПОЛЕ Код СТРОКА\nКОНЕЦ\n`),
    `КОЛЛЕКЦИЯ ${'ОченьДлинноеИмяСправочника'.repeat(6)}\nКОНЕЦ\n`,
].join('\n');

const session = sessionForFile({ config });

/** The rows in the document: their classes, names and places relative to the tree's content. */
function drawnRows(page) {
    return page.$eval('#tree', (tree) => {
        const base = tree.getBoundingClientRect().top - tree.scrollTop;
        return Array.from(tree.children).filter((node) => !node.classList.contains('tree-spacer')).map((node) => {
            const box = node.getBoundingClientRect();
            return { className: node.className, text: node.textContent, top: box.top - base, bottom: box.bottom - base,
                     marginTop: parseFloat(getComputedStyle(node).marginTop) };
        });
    });
}

/** Whether the whole row is within the visible part of the tree. */
function inSight(page, locator) {
    return locator.evaluate((node) => {
        const row = node.getBoundingClientRect();
        const tree = node.parentElement.getBoundingClientRect();
        return row.top >= tree.top && row.bottom <= tree.bottom;
    });
}

async function scrollTree(page, to) {
    await page.$eval('#tree', (tree, to) => {
        tree.scrollTop = to === 'end' ? tree.scrollHeight : to;
    }, to);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

describe('a tree of 3,000 blocks', () => {
    test('holds a bounded number of rows, stacked without gaps, with the counts of all', async () => {
        await session.withEditor(async ({ page, watch }) => {
            const rows = await drawnRows(page);
            assert.ok(rows.length > 20 && rows.length < 150, `${rows.length} rows in the document`);
            assert.equal(rows[0].text, `📂 Документы (${documents})`);
            assert.deepEqual(rows.slice(1, 4).map((row) => row.text), ['Документ0', 'Документ1', 'Документ2']);
            for (let index = 1; index < rows.length; index++) {
                assert.equal(rows[index].top - rows[index].marginTop, rows[index - 1].bottom, `row ${index} follows row ${index - 1}`);
            }
            const heights = await page.$eval('#tree', (tree) => ({ scroll: tree.scrollHeight, rows: tree.children.length }));
            assert.ok(heights.scroll > (documents + catalogues) * 20, `the tree is ${heights.scroll} px tall`);
            assert.deepEqual(watch.errors, []);
        });
    });

    test('scrolling draws the rows that come into view, to the last one', async () => {
        await session.withEditor(async ({ page }) => {
            await scrollTree(page, 'end');
            const atEnd = await drawnRows(page);
            assert.equal(atEnd.at(-1).text, 'ОченьДлинноеИмяСправочника'.repeat(6));
            assert.ok(atEnd.length < 150);
            assert.equal(await treeItem(page, 'Документ0').count(), 0, 'rows far above are not in the document');

            for (const share of [0.5, 0.8]) {
                const to = await page.$eval('#tree', (tree, share) => Math.round(tree.scrollHeight * share), share);
                await scrollTree(page, to);
                const view = await page.$eval('#tree', (tree) => ({ top: tree.scrollTop, bottom: tree.scrollTop + tree.clientHeight }));
                const rows = await drawnRows(page);
                assert.ok(rows.length < 150);
                assert.ok(rows[0].top <= view.top && rows.at(-1).bottom >= view.bottom,
                          `rows ${rows[0].top}..${rows.at(-1).bottom} cover the visible part ${view.top}..${view.bottom}`);
            }

            const title = await scrollTreeTo(page, groupTitle(page, 'Справочники'));
            await title.click();
            assert.deepEqual(await shownViews(page), ['category-view']);
        });
    });

    test('a long name keeps its row one line high and is shown whole as a tooltip', async () => {
        await session.withEditor(async ({ page }) => {
            await scrollTree(page, 'end');
            const name = 'ОченьДлинноеИмяСправочника'.repeat(6);
            const row = treeItem(page, name);
            assert.equal(await row.getAttribute('title'), name);
            const size = await row.evaluate((node) => ({ height: node.getBoundingClientRect().height, wide: node.scrollWidth > node.clientWidth }));
            assert.deepEqual(size, { height: 26, wide: true });
        });
    });

    test('an entry far down, opened from a card, is scrolled into sight and marked', async () => {
        await session.withEditor(async ({ page }) => {
            await (await scrollTreeTo(page, groupTitle(page, 'Справочники'))).click();
            await scrollTree(page, 0);
            await (await scrollCardsTo(page, cardTitle(page, 'Справочник900'))).click();
            const entry = treeItem(page, 'Справочник900');
            assert.equal(await entry.getAttribute('class'), 'tree-item active');
            assert.equal(await inSight(page, entry), true);
        });
    });

    test('an applied name shows in its row at once, and stays when the row is drawn again', async () => {
        await session.withEditor(async ({ page }) => {
            await treeItem(page, 'Документ3').click();
            const before = (await drawnRows(page)).length;
            await page.fill('#edit-name', 'Документ3Изменён');
            await page.click('#btn-apply');
            assert.equal(await treeItem(page, 'Документ3Изменён').count(), 1);
            assert.equal(await treeItem(page, 'Документ3').count(), 0);
            assert.equal((await drawnRows(page)).length, before);

            await scrollTree(page, 'end');
            await scrollTree(page, 0);
            assert.equal(await treeItem(page, 'Документ3Изменён').getAttribute('class'), 'tree-item active');
        });
    });

    test('the open block stays marked through filter changes and is in sight when the filter is cleared', async () => {
        await session.withEditor(async ({ page }) => {
            await page.fill('#tree-search', 'справочник950');
            await waitForSearchResult(page);
            await page.locator('#tree-search').press('Enter');
            assert.equal(await page.inputValue('#edit-name'), 'Справочник950');

            await page.fill('#tree-search', 'справочник95');
            await waitForSearchResult(page);
            assert.deepEqual(await page.$$eval('#tree .active', (nodes) => nodes.map((node) => node.textContent)),
                             ['Справочник950']);
            await page.fill('#tree-search', 'документ1');
            await waitForSearchResult(page);
            assert.equal(await page.locator('#tree .active').count(), 0);

            await page.locator('#tree-search').press('Escape');
            await waitForSearchResult(page);
            const entry = treeItem(page, 'Справочник950');
            assert.equal(await entry.getAttribute('class'), 'tree-item active');
            assert.equal(await inSight(page, entry), true);
        });
    });

    test('↓ through many results keeps the entry under the keyboard in sight', async () => {
        await session.withEditor(async ({ page }) => {
            await page.fill('#tree-search', 'сумма');
            await waitForSearchResult(page);
            for (let step = 0; step < 60; step++) await page.locator('#tree-search').press('ArrowDown');
            const current = page.locator('#tree .search-current');
            assert.equal(await current.locator('.tree-name').textContent(), 'Документ60');
            assert.equal(await inSight(page, current), true);
            assert.equal(await page.textContent('#tree-search-status'), `Найдено: ${documents}`);
        });
    });
});
