// Roles, schedules and API objects in the preview: their windows hold only metadata items, which
// start at the top of the window's body with no empty band above them; a schedule shows the
// procedure it calls and an API object each endpoint's method and object, the names as links.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { editorForFile, treeItem } from './harness.mjs';
import { readPreview } from './preview-page.mjs';

const fixture = `РОЛЬ Кладовщик
    ДОСТУП Склады ЧТЕНИЕ
    ОГРАНИЧЕНИЕ_ДОСТУПА Склады ГДЕ Ответственный = ТекущийПользователь
КОНЕЦ_РОЛИ

РАСПИСАНИЕ Ночное
    КРОН "0 3 * * *"
    ВЫЗВАТЬ Пересчет
КОНЕЦ_РАСПИСАНИЯ

API Магазин
    API_ЭНДПОИНТ "/api/v1/products"
        МЕТОД GET
        ОБЪЕКТ Склады
    КОНЕЦ_ЭНДПОИНТА
КОНЕЦ

КОЛЛЕКЦИЯ Склады
    ПОЛЕ Адрес СТРОКА
КОНЕЦ

ПРОЦЕДУРА Пересчет
    ВЫЗВАТЬ Пересчет
КОНЕЦ
`;

const { editor } = editorForFile({ config: fixture });

/** The gap between the top of the window's body and its first element (the body's padding aside). */
function bandAboveFirstItem(page) {
    return page.evaluate(() => {
        const body = document.querySelector('#preview-content .pv-body');
        const first = body.firstElementChild.firstElementChild ?? body.firstElementChild;
        const padding = parseFloat(getComputedStyle(body).paddingTop);
        return Math.round(first.getBoundingClientRect().top - body.getBoundingClientRect().top - padding);
    });
}

const cases = [
    ['a role', 'Кладовщик', [
        'grey: 🛡 ДОСТУП: Склады ЧТЕНИЕ',
        'grey: 🛡 ОГРАНИЧЕНИЕ_ДОСТУПА: Склады ГДЕ Ответственный = ТекущийПользователь',
    ], ['Склады', 'Склады']],
    ['a schedule', 'Ночное', ['green: 🕒 РАСПИСАНИЕ (CRON): "0 3 * * *"', 'green: ▶ ВЫЗВАТЬ: Пересчет'], ['Пересчет']],
    ['an API object', 'Магазин', [
        'blue: 🌐 ЭНДПОИНТ: "/api/v1/products"', 'blue: ↳ МЕТОД: GET', 'blue: ↳ ОБЪЕКТ: Склады',
    ], ['Склады']],
];

describe('windows of metadata items', () => {
    for (const [what, name, items, links] of cases) {
        test(`${what}: every line shown, starting at the top of the body`, async () => {
            const { page } = editor;
            await treeItem(page, name).click();
            const preview = await readPreview(page);
            assert.deepEqual(preview.body, [{ meta: items }]);
            assert.equal(await bandAboveFirstItem(page), 0);
            assert.deepEqual(await page.locator('#preview-content .ref-link').allTextContents(), links);
        });
    }

    test('a call in a procedure\'s code is code, not an item of its own', async () => {
        const { page } = editor;
        await treeItem(page, 'Пересчет').click();
        const preview = await readPreview(page);
        assert.equal(preview.body.length, 1);
        assert.match(preview.body[0], /^code .*ВЫЗВАТЬ Пересчет/);
    });
});
