// A rename of an object that others name asks first: the dialog says how many references name it
// by its present name and where, and offers to name it by the new name in all of them at once, as
// one change that the leave-page question and the export see; "Только переименовать" leaves them as
// they are, Отмена (or Esc) applies nothing.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
    exportedList, leavingAsks, openEditor, sampleConfig, scrollTreeTo, sessionForFile, treeItem, waitForChecks,
} from './harness.mjs';

const sample = await sampleConfig();
const session = sessionForFile({ config: sample });

// The sample's lines that name the collection Склады (its own name, the role's access, the
// fields and dimensions that choose from it, the menu's button); not СкладыПользователя.
const referringLines = sample.split('\n').map((line) => line.trim())
    .filter((line) => /(ВЫБОР|ДОСТУП) Склады(\s|$)|^КНОПКА .* Склады$/.test(line));

async function renameSklady(page, to = 'Хранилища') {
    await waitForChecks(page);
    await (await scrollTreeTo(page, treeItem(page, 'Склады'))).click();
    await page.fill('#edit-name', to);
}

/** The rename question as shown: its summary and the lines of the places it lists. */
async function question(page) {
    await page.locator('#rename-modal').waitFor({ state: 'visible' });
    return {
        summary: await page.textContent('#rename-summary'),
        places: await page.locator('#rename-places .rename-place-text').allTextContents(),
        where: await page.locator('#rename-places .rename-place-where').allTextContents(),
    };
}

const checkSummary = (page) => page.textContent('#check-summary');

describe('renaming Склады, which seven lines of the sample name', () => {
    test('the question says how many references and where; updating names the new name in each', async () => {
        assert.equal(referringLines.length, 7);
        await session.withEditor({ config: sample }, async ({ page, watch }) => {
            const before = await checkSummary(page);
            await renameSklady(page);
            await page.click('#btn-apply');
            const asked = await question(page);
            assert.equal(asked.summary, '«Склады» → «Хранилища». На прежнее имя ссылаются 7 мест в 7 объектах:');
            assert.deepEqual([...asked.places].sort(), [...referringLines].sort());
            assert.ok(asked.where.some((where) => /Кладовщик · строка 2$/.test(where)), asked.where.join('; '));
            assert.equal(await page.textContent('#rename-update'), 'Переименовать и обновить ссылки (7)');
            assert.equal(await page.evaluate(() => document.activeElement.id), 'rename-update');

            await page.click('#rename-update');
            await page.locator('#rename-modal').waitFor({ state: 'hidden' });
            await waitForChecks(page);
            assert.equal(await checkSummary(page), before, 'no reference is left pointing at nothing');
            assert.equal(await page.textContent('#unexported-changes'), 'Не экспортировано: 8 объектов');
            assert.equal(await page.textContent('#where-used-toggle'), '🔗 Где используется (7)');

            const list = await exportedList(page, watch);
            const text = list.map((block) => block.content).join('\n');
            assert.doesNotMatch(text, /(ВЫБОР|ДОСТУП) Склады(\s|$)/);
            assert.equal(text.match(/(ВЫБОР|ДОСТУП) Хранилища(\s|$)|КНОПКА "Склады" Хранилища/g).length, 7);
            assert.match(text, /СкладыПользователя/, 'a longer name that starts alike stays');
            assert.match(await session.server.readConfig(), /^КОЛЛЕКЦИЯ Хранилища$/m);
        });
        await session.server.writeConfig(sample);
    });

    test('the rename and its references are one change: leaving the page asks', async () => {
        const editor = await openEditor(session.browser, session.server.url);
        await renameSklady(editor.page);
        await editor.page.click('#btn-apply');
        await question(editor.page);
        await editor.page.click('#rename-update');
        await editor.page.locator('#rename-modal').waitFor({ state: 'hidden' });
        assert.equal(await leavingAsks(editor.page, editor.watch), true);
        await editor.close();
    });

    test('"Только переименовать" leaves the references, which the checks then report', async () => {
        await session.withEditor({ config: sample }, async ({ page }) => {
            await renameSklady(page);
            await page.click('#btn-apply');
            await question(page);
            await page.click('#rename-only');
            await page.locator('#check-summary').filter({ hasNotText: /…$/ }).waitFor();
            await page.click('#check-summary');
            const dangling = page.locator('#check-panel .check-group', { hasText: '«Склады»' });
            await dangling.first().waitFor();
            assert.equal(await page.textContent('#unexported-changes'), 'Не экспортировано: 1 объект');
        });
    });

    const cancels = [
        ['Отмена', (page) => page.click('#rename-cancel')],
        ['Esc', (page) => page.keyboard.press('Escape')],
    ];
    for (const [how, cancel] of cancels) {
        test(`${how}: nothing is applied, the form keeps the new name and the other object is not opened`, async () => {
            await session.withEditor({ config: sample }, async ({ page }) => {
                await renameSklady(page);
                await treeItem(page, 'Кладовщик').click();
                await question(page);
                await cancel(page);
                await page.locator('#rename-modal').waitFor({ state: 'hidden' });
                assert.equal(await page.inputValue('#edit-name'), 'Хранилища', 'the form stays on the object');
                assert.equal(await page.evaluate(() => document.activeElement.id), 'tree', 'the focus is back');
                assert.equal(await treeItem(page, 'Склады').count(), 1);
                assert.equal(await treeItem(page, 'Хранилища').count(), 0);
            });
        });
    }

    test('opening another object asks first, then opens it with the answer applied', async () => {
        await session.withEditor({ config: sample }, async ({ page }) => {
            await renameSklady(page);
            await treeItem(page, 'Кладовщик').click();
            await question(page);
            await page.click('#rename-update');
            await page.waitForFunction(() => document.getElementById('edit-name').value === 'Кладовщик');
            assert.match(await page.locator('#edit-content').textContent(), /ДОСТУП Хранилища ЧТЕНИЕ/);
        });
    });

    test('a new name with a space cannot be a reference: only the rename is offered', async () => {
        await session.withEditor({ config: sample }, async ({ page }) => {
            await renameSklady(page, 'Склады товаров');
            await page.click('#btn-apply');
            await question(page);
            assert.equal(await page.isDisabled('#rename-update'), true);
            assert.match(await page.textContent('#rename-note'), /до первого пробела/);
        });
    });

    test('a name that nothing names is applied without a question', async () => {
        const config = 'КОЛЛЕКЦИЯ Одна\n    ПОЛЕ Адрес СТРОКА\nКОНЕЦ\n';
        await session.withEditor({ config }, async ({ page }) => {
            await waitForChecks(page);
            await treeItem(page, 'Одна').click();
            await page.fill('#edit-name', 'Другая');
            await page.click('#btn-apply');
            await treeItem(page, 'Другая').waitFor();
            assert.equal(await page.isHidden('#rename-modal'), true);
        });
        await session.server.writeConfig(sample);
    });
});
