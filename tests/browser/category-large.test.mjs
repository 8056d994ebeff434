// A group of many blocks: the first cards are built at once, the others receive their rows in
// the background; every card ends up whole, and a newer group click stops an older build.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { editorForFile, shownViews } from './harness.mjs';
import { openGroup, readCards } from './preview-page.mjs';

const count = 150;
const fixture = Array.from({ length: count }, (_, index) =>
    `ДОКУМЕНТ Документ${index}\n    ПОЛЕ Номер${index} ЧИСЛО\n    КНОПКА "Записать ${index}"\nКОНЕЦ\n`).join('\n') +
    '\nКОЛЛЕКЦИЯ Склады\n    ПОЛЕ Адрес СТРОКА\nКОНЕЦ\n';

const { editor } = editorForFile({ config: fixture });

const rowsOf = (index) => [`ПОЛЕ | Номер${index} | ЧИСЛО@#4ec9b0`, `КНОПКА | "Записать ${index}" | [🖱 Клик]@#555555`];

test('every card of a large group gets its rows, in list order', async () => {
    const { page } = editor;
    await openGroup(page, 'Документы');
    await page.waitForFunction((total) => document.querySelectorAll('#category-content .entity-card .field-row').length === total,
                               count * 2);
    const cards = await readCards(page);
    assert.deepEqual(cards.map((card) => card.title), Array.from({ length: count }, (_, index) => `Документ${index}`));
    cards.forEach((card, index) => assert.deepEqual(card.body, rowsOf(index), card.title));

    await page.locator('#category-content .entity-title', { hasText: /^Документ140$/ }).click();
    assert.deepEqual(await shownViews(page), ['workspace-area']);
    assert.equal(await page.inputValue('#edit-name'), 'Документ140');
});

test('a click on another group stops the build of the one before', async () => {
    const { page } = editor;
    await openGroup(page, 'Документы');
    await openGroup(page, 'Справочники');
    await page.waitForTimeout(300);
    assert.deepEqual(await readCards(page), [{
        title: 'Склады', tip: 'Кликните для перехода в редактор объекта', body: ['ПОЛЕ | Адрес | СТРОКА@#4ec9b0'],
    }]);
    assert.deepEqual(editor.watch.errors, []);
});
