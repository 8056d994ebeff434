// The actions stay in sight: at 1024×768, 1280×720 and 1440×900, with or without the problem list,
// the toolbar (Удалить, Где используется, Применить, Экспортировать) and the whole content field are
// in the window and covered by nothing; the export is there in every view, after a deletion and in
// the first view too, with how many objects are not exported yet beside it.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
    contentValue, fillContent, groupTitle, sessionForFile, shownViews, treeItem, waitForChecks
} from './harness.mjs';

const config = `КОЛЛЕКЦИЯ Склады
    ПОЛЕ Адрес СТРОКА
КОНЕЦ

ДОКУМЕНТ Приход
    АВТОНУМЕРАЦИЯ "ПТ-{YYYY}-{0000}" ПОЛЕ Номер
    ПОЛЕ Номер СТРОКА
    ПОЛЕ Дата ДАТАВРЕМЯ
    ПОЛЕ Склад ВЫБОР Склады
    ПОЛЕ Проведен БУЛЕВО
    ТАБЛИЧНАЯЧАСТЬ Товары
        КОЛОНКА Количество ЧИСЛО
    КОНЕЦ
КОНЕЦ

ДОКУМЕНТ Расход
    ПОЛЕ Склад ВЫБОР Склады
КОНЕЦ
`;

const session = sessionForFile({ config });

/** Whether the element is wholly inside the window and the topmost element at its corners and middle. */
function inSight(page, selector) {
    return page.$eval(selector, (node) => {
        const box = node.getBoundingClientRect();
        if (box.width === 0 || box.top < 0 || box.left < 0 || box.bottom > innerHeight || box.right > innerWidth) return false;
        const points = [[box.left + 3, box.top + 3], [box.right - 3, box.top + 3], [box.left + 3, box.bottom - 3],
                        [box.right - 3, box.bottom - 3], [(box.left + box.right) / 2, (box.top + box.bottom) / 2]];
        return points.every(([x, y]) => node.contains(document.elementFromPoint(x, y)));
    });
}

const actions = ['#btn-delete', '#where-used-toggle', '#btn-apply', '#btn-export'];

describe('in sight at every window size', () => {
    const sizes = [[1024, 768], [1280, 720], [1440, 900]];
    for (const [width, height] of sizes) {
        for (const problems of [false, true]) {
            test(`${width}×${height}${problems ? ', with the problem list under the content field' : ''}`, async () => {
                await session.withEditor({ config, viewport: { width, height } }, async ({ page }) => {
                    await waitForChecks(page);
                    await treeItem(page, 'Приход').click();
                    if (problems) {
                        const content = await contentValue(page);
                        await fillContent(page, content + 'ЛОГИКА\nЕСЛИ А\nПОПЫТКА\nКОНЕЦ_РОЛИ\nКОНЕЦ_ЭНДПОИНТА\n');
                        assert.equal(await page.isVisible('#content-problems'), true);
                    }
                    for (const selector of [...actions, '#content-editor', '#edit-name']) {
                        assert.equal(await inSight(page, selector), true, selector);
                    }
                });
            });
        }
    }
});

describe('the export in every view', () => {
    test('in the first view, in a group\'s cards and after a deletion, which it then saves', async () => {
        await session.withEditor({ config, viewport: { width: 1024, height: 768 } }, async ({ page, watch }) => {
            assert.deepEqual(await shownViews(page), ['empty-state']);
            assert.equal(await inSight(page, '#btn-export'), true, 'first view');
            assert.equal(await page.isHidden('#btn-delete'), true);
            assert.equal(await page.isHidden('#btn-apply'), true);
            await groupTitle(page, 'Документы').click();
            assert.equal(await inSight(page, '#btn-export'), true, 'category view');

            await treeItem(page, 'Расход').click();
            await page.click('#btn-delete');
            await watch.waitForDialog((dialog) => dialog.type === 'confirm');
            assert.deepEqual(await shownViews(page), ['empty-state']);
            assert.equal(await inSight(page, '#btn-export'), true, 'after a deletion');
            assert.equal(await page.textContent('#unexported-changes'), 'Не экспортировано: 1 объект');
            watch.clear();
            await page.click('#btn-export');
            await watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.doesNotMatch(await session.server.readConfig(), /Расход/);
            assert.equal(await page.isHidden('#unexported-changes'), true);
        });
        await session.server.writeConfig(config);
    });

    test('beside it, how many objects are not exported: typed, applied, created; none after the export', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            const note = page.locator('#unexported-changes');
            assert.equal(await note.isHidden(), true);
            await treeItem(page, 'Склады').click();
            await page.fill('#edit-name', 'Хранилища');
            await note.filter({ hasText: 'Не экспортировано: 1 объект' }).waitFor();
            await page.fill('#edit-name', 'Склады');
            await note.waitFor({ state: 'hidden' });
            await fillContent(page, 'ПОЛЕ Адрес ТЕКСТ\n');
            await page.click('#btn-apply');
            await page.click('#btn-create');
            await page.keyboard.press('Enter');
            assert.equal(await note.textContent(), 'Не экспортировано: 2 объекта');
            watch.clear();
            await page.click('#btn-export');
            await watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.equal(await note.isHidden(), true);
        });
        await session.server.writeConfig(config);
    });
});
