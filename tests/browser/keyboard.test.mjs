// The page from the keyboard: every dialog takes the focus, keeps it while open (Tab goes round) and
// gives it back, Esc closes it, a click outside closes those that lose nothing, Enter in the new
// object's name creates it, the version list is used with the arrows; the tree moves with ↑/↓,
// Home and End, opens with Enter, collapses and expands groups with ←/→ and with the mouse, and keeps
// them so while the page lives; every control that takes the focus shows it.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
    contentValue, fillContent, groupTitle, sessionForFile, treeGroups, treeItem, waitForChecks
} from './harness.mjs';

const config = `КОЛЛЕКЦИЯ Склады
    ПОЛЕ Адрес СТРОКА
КОНЕЦ

КОЛЛЕКЦИЯ Контрагенты
    ПОЛЕ ИНН СТРОКА
КОНЕЦ

ДОКУМЕНТ Приход
    ПОЛЕ Склад ВЫБОР Склады
    ПОЛЕ Поставщик ВЫБОР Поставщики
КОНЕЦ

ДОКУМЕНТ Расход
    ПОЛЕ Склад ВЫБОР Склады
КОНЕЦ
`;

const session = sessionForFile({ config });

const focusedId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
const inside = (page, id) => page.evaluate((id) => document.getElementById(id).contains(document.activeElement), id);

/** Presses Tab `times` times and gives whether the focus stayed inside the dialog all along. */
async function tabStaysInside(page, id, times) {
    for (let round = 0; round < times; round++) {
        await page.keyboard.press(round % 3 === 2 ? 'Shift+Tab' : 'Tab');
        if (!(await inside(page, id))) return false;
    }
    return true;
}

describe('dialogs', () => {
    const dialogs = [
        { name: 'new object', opener: '#btn-create', id: 'create-modal', outsideCloses: false, first: 'new-entity-name' },
        { name: 'add element', opener: '#btn-add-element', id: 'add-content-modal', outsideCloses: true,
          first: 'add-content-keyword', open: 'Склады' },
        { name: 'version history', opener: '#btn-history', id: 'history-modal', outsideCloses: true, first: 'history-close' },
    ];
    for (const { name, opener, id, outsideCloses, first, open } of dialogs) {
        test(`${name}: takes the focus, keeps it, Esc closes it and gives it back`, async () => {
            await session.withEditor({ config }, async ({ page }) => {
                if (open) await treeItem(page, open).click();
                await page.focus(opener);
                await page.keyboard.press('Enter');
                await page.locator('#' + id).waitFor({ state: 'visible' });
                assert.equal(await focusedId(page), first);
                assert.equal(await tabStaysInside(page, id, 12), true);
                await page.keyboard.press('Escape');
                assert.equal(await page.isHidden('#' + id), true);
                assert.equal(await focusedId(page), opener.slice(1));

                // A click on the dark overlay, outside the panel.
                await page.click(opener);
                await page.locator('#' + id).waitFor({ state: 'visible' });
                await page.mouse.click(3, 3);
                assert.equal(await page.isHidden('#' + id), outsideCloses);
            });
        });
    }

    test('Enter in the new object\'s name creates it', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await page.click('#btn-create');
            await page.keyboard.type('Возвраты');
            await page.keyboard.press('Enter');
            assert.equal(await page.isHidden('#create-modal'), true);
            assert.equal(await page.inputValue('#edit-name'), 'Возвраты');
        });
    });

    test('the conflict dialog: Esc cancels and the page keeps its changes; a click outside cancels too', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            await treeItem(page, 'Склады').click();
            await fillContent(page, 'ПОЛЕ Адрес ТЕКСТ\n');
            await session.server.writeConfig(config + '\nКОЛЛЕКЦИЯ Новая\nКОНЕЦ\n');
            for (const close of [() => page.keyboard.press('Escape'), () => page.mouse.click(3, 3)]) {
                await page.click('#btn-export');
                await page.locator('#conflict-modal').waitFor({ state: 'visible' });
                assert.equal(await focusedId(page), 'conflict-cancel');
                assert.equal(await tabStaysInside(page, 'conflict-modal', 7), true);
                await close();
                assert.equal(await page.isHidden('#conflict-modal'), true);
                assert.equal(await contentValue(page), 'ПОЛЕ Адрес ТЕКСТ\n');
            }
            assert.deepEqual(watch.dialogs, []);
        });
        await session.server.writeConfig(config);
    });

    test('the version list: ↓ and ↑ move through the versions, Enter compares the one chosen', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            // Two exports make two versions.
            await treeItem(page, 'Склады').click();
            for (const type of ['ТЕКСТ', 'ЧИСЛО']) {
                await fillContent(page, `ПОЛЕ Адрес ${type}\n`);
                watch.clear();
                await page.click('#btn-export');
                await watch.waitForDialog((dialog) => dialog.type === 'alert');
            }
            await page.click('#btn-history');
            const options = page.locator('#history-list [role="option"]');
            await options.nth(1).waitFor();
            assert.equal(await page.getAttribute('#history-list', 'role'), 'listbox');
            await options.first().focus();
            await page.keyboard.press('ArrowDown');
            assert.equal(await page.evaluate(() => document.activeElement.id), 'history-version-1');
            await page.keyboard.press('End');
            await page.keyboard.press('ArrowUp');
            await page.keyboard.press('Home');
            assert.equal(await page.evaluate(() => document.activeElement.id), 'history-version-0');
            await page.keyboard.press('Enter');
            assert.equal(await options.first().getAttribute('aria-selected'), 'true');
            await page.locator('#history-restore:not([disabled])').waitFor();
            assert.match(await page.textContent('#history-diff'), /Адрес ТЕКСТ/);
            await page.keyboard.press('ArrowDown');
            await page.keyboard.press(' ');
            assert.deepEqual(await options.evaluateAll((nodes) => nodes.map((node) => node.getAttribute('aria-selected'))),
                             ['false', 'true']);
        });
        await session.server.writeConfig(config);
    });
});

/** The text of the row the tree's keyboard cursor is on (its active descendant). */
function cursorRow(page) {
    return page.evaluate(() => {
        const tree = document.getElementById('tree');
        const id = tree.getAttribute('aria-activedescendant');
        return id === null ? null : document.getElementById(id).textContent;
    });
}

describe('the tree', () => {
    test('↑/↓, Home and End move, Enter opens, ← and → collapse and expand a group', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            assert.equal(await page.getAttribute('#tree', 'role'), 'tree');
            await page.focus('#tree-search');
            await page.keyboard.press('Tab');
            assert.equal(await focusedId(page), 'tree');
            assert.equal(await cursorRow(page), '📂 Справочники (2)');
            await page.keyboard.press('ArrowDown');
            await page.keyboard.press('ArrowDown');
            assert.equal(await cursorRow(page), 'Контрагенты');
            await page.keyboard.press('Enter');
            assert.equal(await page.inputValue('#edit-name'), 'Контрагенты');
            assert.equal(await focusedId(page), 'tree');

            await page.keyboard.press('ArrowLeft');
            assert.equal(await cursorRow(page), '📂 Справочники (2)');
            await page.keyboard.press('ArrowLeft');
            assert.equal(await groupTitle(page, 'Справочники').getAttribute('aria-expanded'), 'false');
            assert.deepEqual((await treeGroups(page)).map((group) => [group.group, group.items]),
                             [['📂 Справочники (2)', []], ['📂 Документы (2)', ['Приход', 'Расход']]]);
            await page.keyboard.press('ArrowDown');
            assert.equal(await cursorRow(page), '📂 Документы (2)');
            await page.keyboard.press('End');
            assert.equal(await cursorRow(page), 'Расход');
            await page.keyboard.press('Home');
            await page.keyboard.press('ArrowRight');
            assert.equal(await groupTitle(page, 'Справочники').getAttribute('aria-expanded'), 'true');
            await page.keyboard.press('ArrowRight');
            assert.equal(await cursorRow(page), 'Склады');

            // Enter on a group title shows its cards.
            await page.keyboard.press('ArrowUp');
            await page.keyboard.press('Enter');
            assert.equal(await page.textContent('#category-title'), 'Раздел: Справочники');
        });
    });

    test('the sign before a title collapses the group with the mouse; the groups stay so while the page lives', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await groupTitle(page, 'Документы').locator('.tree-twisty').click();
            assert.deepEqual(await page.$$eval('#tree > .tree-item', (nodes) => nodes.map((node) => node.textContent)),
                             ['Склады', 'Контрагенты']);
            // The click on the sign opened nothing.
            assert.equal(await page.isVisible('#empty-state'), true);
            // A new catalogue regroups the tree; the documents stay collapsed.
            await page.click('#btn-create');
            await page.keyboard.type('Кассы');
            await page.keyboard.press('Enter');
            assert.deepEqual((await treeGroups(page)).map((group) => [group.group, group.items.length]),
                             [['📂 Справочники (3)', 3], ['📂 Документы (2)', 0]]);
            // A document opened from elsewhere ("Где используется") shows its entry: its group opens.
            await waitForChecks(page);
            await treeItem(page, 'Склады').click();
            await page.click('#where-used-toggle');
            await page.locator('#where-used-list .where-used-entry', { hasText: 'Расход' }).click();
            assert.equal(await page.inputValue('#edit-name'), 'Расход');
            assert.equal(await groupTitle(page, 'Документы').getAttribute('aria-expanded'), 'true');
            assert.deepEqual(await page.$$eval('#tree > .tree-item.active', (nodes) => nodes.map((node) => node.textContent)),
                             ['Расход']);
        });
    });
});

describe('focus shows', () => {
    test('on every kind of control that takes it', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await waitForChecks(page);
            await page.click('#check-summary');
            await page.locator('#check-panel .check-group').first().click();
            await treeItem(page, 'Склады').click();
            await page.click('#where-used-toggle');
            const controls = ['#btn-create', '#btn-history', '#structure-summary', '#check-summary', '#check-panel-resize',
                              '#check-panel-close', '#check-filter', '#check-panel .check-group', '#check-panel .check-entry',
                              '#where-used-toggle', '#where-used-list .where-used-entry', '#btn-delete', '#btn-apply',
                              '#btn-export', '#btn-add-element', 'Приход', '#preview-content a.ref-link'];
            // Focus from the keyboard: a key pressed first, then the focus moved.
            for (const selector of controls) {
                if (!selector.startsWith('#')) {
                    await treeItem(page, selector).click();
                    continue;
                }
                await page.keyboard.press('Shift');
                const ring = await page.$eval(selector, (node) => {
                    node.focus();
                    const style = getComputedStyle(node);
                    return { visible: node.matches(':focus-visible'), outline: style.outlineStyle, width: parseFloat(style.outlineWidth) };
                });
                assert.deepEqual(ring, { visible: true, outline: 'solid', width: 2 }, selector);
            }
            // Text fields show it by the accent colour of their border.
            for (const selector of ['#tree-search', '#edit-name', '#edit-comments']) {
                await page.focus(selector);
                assert.equal(await page.$eval(selector, (node) => getComputedStyle(node).borderTopColor), 'rgb(0, 122, 204)', selector);
            }
        });
    });
});
