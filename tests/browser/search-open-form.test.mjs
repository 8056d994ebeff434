// The search reads the open object as its form shows it: a result in the object being edited selects
// the text it found although the content was changed and not applied, and text typed but not applied
// is found.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
    contentState, contentValue, sampleConfig, selectInContent, scrollTreeTo, sessionForFile, treeItem,
    waitForSearchResult,
} from './harness.mjs';

const sample = await sampleConfig();
const session = sessionForFile({ config: sample });

async function search(page, text) {
    await page.fill('#tree-search', '');
    await page.locator('#tree-search').pressSequentially(text);
    await waitForSearchResult(page);
}

/** The text selected in the content field, and whether the field has the focus. */
async function selection(page) {
    const { text, caret: [from, to], focused } = await contentState(page);
    return { text: text.slice(from, to), focused };
}

async function caretAtStart(page) {
    await page.focus('#edit-content');
    await selectInContent(page, 0);
}

async function openProcedure(page) {
    await (await scrollTreeTo(page, treeItem(page, 'ПересчетЦен'))).click();
    await caretAtStart(page);
}

const result = (page) => page.locator('#tree > .tree-item.with-line', { hasText: 'ПересчетЦен' });

describe('the object being edited', () => {
    for (const typed of ['ab', 'шестнадцать букв']) {
        test(`${typed.length} characters typed and not applied: the result selects the word found`, async () => {
            await session.withEditor({ config: sample }, async ({ page }) => {
                await openProcedure(page);
                await page.keyboard.type(typed);
                await search(page, 'Записать');
                assert.equal(await result(page).locator('.tree-match-line').textContent(), 'Товар.Записать()');
                await result(page).click();
                assert.deepEqual(await selection(page), { text: 'Записать', focused: true });
                // Nothing was lost on the way: the typed text is there, now applied.
                assert.ok((await contentValue(page)).startsWith(typed));
            });
        });
    }

    test('text typed and not applied is found, and the result selects it', async () => {
        await session.withEditor({ config: sample }, async ({ page }) => {
            await openProcedure(page);
            await page.keyboard.type('Сообщить("Новый пересчёт")\n');
            await search(page, 'новый пересч');
            assert.equal(await result(page).locator('.tree-match-line').textContent(), 'Сообщить("Новый пересчёт")');
            await result(page).click();
            assert.deepEqual(await selection(page), { text: 'Новый пересч', focused: true });
        });
    });

    test('the results follow what is typed while a query stands', async () => {
        await session.withEditor({ config: sample }, async ({ page }) => {
            await openProcedure(page);
            await search(page, 'ЦенаИзПрайса');
            assert.equal(await page.textContent('#tree-search-status'), 'Ничего не найдено');
            await caretAtStart(page);
            await page.keyboard.type('Товар.Цена = ЦенаИзПрайса\n');
            await result(page).waitFor();
            assert.equal(await page.textContent('#tree-search-status'), 'Найдено: 1');
        });
    });
});
