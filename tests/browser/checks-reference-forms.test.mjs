// Every form of reference of the language in use: on the sample, a document named by a role's access
// lines and by a menu button lists them under "Где используется"; roles, reports and print forms have
// where-used lists of their own; menu buttons in the preview and access lines in the cards are links;
// and the check panel names the forms' missing objects (not those of forms that are not checked).

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { sampleConfig, scrollTreeTo, sessionForFile, treeItem, waitForChecks, waitForPreview } from './harness.mjs';
import { readCheckPanel, whereUsed } from './checks-page.mjs';
import { openGroup } from './preview-page.mjs';

const sample = await sampleConfig();
const session = sessionForFile({ config: sample });

async function open(page, name) {
    await (await scrollTreeTo(page, treeItem(page, name))).click();
    assert.equal(await page.inputValue('#edit-name'), name);
}

describe('the sample configuration', () => {
    test('ДОКУМЕНТ ПоступлениеТоваров is used by a role\'s access lines and by a menu button', async () => {
        await session.withEditor({ config: sample }, async ({ page }) => {
            await waitForChecks(page);
            await open(page, 'ПоступлениеТоваров');
            assert.deepEqual(await whereUsed(page), {
                title: '🔗 Где используется (3)',
                entries: [
                    'РОЛЬ Кладовщик | строка 3 | ДОСТУП ПоступлениеТоваров ЧТЕНИЕ, ДОБАВЛЕНИЕ, ИЗМЕНЕНИЕ',
                    'РОЛЬ Кладовщик | строка 4 | ОГРАНИЧЕНИЕ_ДОСТУПА ПоступлениеТоваров ГДЕ Склад В СкладыПользователя',
                    'МЕНЮ Главное | строка 7 | КНОПКА "Поступление товаров" ПоступлениеТоваров',
                ],
                none: null,
            });
        });
    });

    test('roles, reports, registers and print forms list who names them', async () => {
        await session.withEditor({ config: sample }, async ({ page }) => {
            await waitForChecks(page);
            const cases = [
                ['Кладовщик', ['ПОЛЬЗОВАТЕЛЬ sidorov | строка 5 | РОЛЬ Кладовщик']],
                ['ПродажиЗаПериод', ['МЕНЮ Главное | строка 4 | КНОПКА "Отчёт по продажам" ПродажиЗаПериод']],
                // A query's table and a document's movement.
                ['Продажи', [
                    'ДОКУМЕНТ РеализацияТоваров | строка 15 | ДВИЖЕНИЕ Продажи ОБОРОТ ПОЛЯ Покупатель=Покупатель, ' +
                        'Номенклатура=Товары.Номенклатура, Выручка=Товары.Сумма',
                    'ОТЧЁТ ПродажиЗаПериод | строка 4 | ЗАПРОС "SELECT Покупатель, Номенклатура, SUM(Количество) AS ' +
                        'Количество, SUM(Выручка) AS Выручка FROM Продажи WHERE Перио…',
                ]],
                // A document's button runs the print form.
                ['ПечатьСчета', ['ДОКУМЕНТ РеализацияТоваров | строка 17 | КНОПКА "Печать счета" ПечатьСчета']],
            ];
            for (const [name, entries] of cases) {
                await open(page, name);
                assert.deepEqual((await whereUsed(page))?.entries, entries, name);
            }
            // The API's objects: the catalogue is named by the route as well.
            await open(page, 'Номенклатура');
            assert.ok((await whereUsed(page)).entries.includes('API ИнтернетМагазин | строка 3 | ОБЪЕКТ Номенклатура'));
        });
    });

    test('menu buttons in the preview are links that open their objects', async () => {
        await session.withEditor({ config: sample }, async ({ page }) => {
            await waitForChecks(page);
            await open(page, 'Главное');
            await waitForPreview(page);
            const links = await page.$$eval('#preview-content button a.ref-link', (nodes) => nodes.map((node) => node.textContent));
            assert.deepEqual(links, ['ЗаказПокупателя', 'РеализацияТоваров', 'ПродажиЗаПериод', 'ПоступлениеТоваров',
                                     'ОстаткиНаСкладах', 'Контрагенты', 'Номенклатура', 'Склады']);
            await page.locator('#preview-content a.ref-link', { hasText: 'ОстаткиНаСкладах' }).click();
            assert.equal(await page.inputValue('#edit-name'), 'ОстаткиНаСкладах');
            assert.equal(await page.inputValue('#edit-type'), 'ОТЧЁТ');
        });
    });

    test('access lines on the role cards are links; ДОСТУП Все is the system\'s own word', async () => {
        await session.withEditor({ config: sample }, async ({ page }) => {
            await waitForChecks(page);
            await openGroup(page, 'Роли и Права');
            const card = page.locator('.entity-card', { has: page.locator('.entity-title', { hasText: 'Менеджер' }) });
            assert.deepEqual(await card.locator('a.ref-link').evaluateAll((nodes) => nodes.map((node) => node.textContent)),
                             ['Контрагенты', 'Номенклатура', 'ЗаказПокупателя', 'РеализацияТоваров', 'ЗаказПокупателя']);
            const all = page.locator('.entity-card', { has: page.locator('.entity-title', { hasText: 'Администратор' }) })
                .locator('.ref-system');
            assert.deepEqual([await all.textContent(), await all.getAttribute('title')], ['Все', 'все объекты конфигурации']);
            await card.locator('a.ref-link', { hasText: 'РеализацияТоваров' }).click();
            assert.equal(await page.inputValue('#edit-type'), 'ДОКУМЕНТ');
        });
    });
});

const fixture = `РОЛЬ Кассир
    ДОСТУП Касса ЧТЕНИЕ
    ДОСТУП Все ЧТЕНИЕ
    ОГРАНИЧЕНИЕ_ДОСТУПА Выплаты ГДЕ Кассир = ТекущийПользователь
КОНЕЦ_РОЛИ

ПОЛЬЗОВАТЕЛЬ kassa
    РОЛЬ Бухгалтер
КОНЕЦ_ПОЛЬЗОВАТЕЛЯ

МЕНЮ Главное
    КНОПКА "Касса" Касса
    КНОПКА "Выход"
КОНЕЦ

API Банк
    API_ЭНДПОИНТ "/api/v1/pay"
        ОБЪЕКТ Платежи
    КОНЕЦ_ЭНДПОИНТА
КОНЕЦ

ДОКУМЕНТ Выплаты
    КНОПКА "Печать" ПечатьВыплаты
КОНЕЦ

ОТЧЁТ Сводка
    ЗАПРОС "SELECT * FROM НетТаблицы"
КОНЕЦ
`;

describe('missing objects', () => {
    test('the check panel names them for each checked form, not for commands and query tables', async () => {
        await session.withEditor({ config: fixture }, async ({ page }) => {
            await waitForChecks(page);
            const panel = await readCheckPanel(page);
            const key = Object.keys(panel).find((title) => title.startsWith('Ссылки'));
            assert.deepEqual(panel[key], [
                'РОЛЬ Кассир · строка 1 | нет справочника, документа, регистра или отчёта «Касса»',
                'ПОЛЬЗОВАТЕЛЬ kassa · строка 1 | нет роли «Бухгалтер»',
                'МЕНЮ Главное · строка 1 | нет справочника, документа, регистра, отчёта или процедуры «Касса»',
                'API Банк · строка 2 | нет справочника, документа, регистра или схемы данных «Платежи»',
            ]);
            // In the preview the missing object is marked; a command without an object is plain text.
            await open(page, 'Выплаты');
            await waitForPreview(page);
            assert.deepEqual(await page.$$eval('#preview-content a.ref-link', (nodes) => nodes.length), 0);
            assert.match(await page.textContent('#preview-content'), /Печать ПечатьВыплаты/);
            await open(page, 'Главное');
            await waitForPreview(page);
            const missing = page.locator('#preview-content a.ref-link.ref-missing');
            assert.deepEqual([await missing.textContent(), await missing.getAttribute('title')],
                             ['Касса', 'нет справочника, документа, регистра, отчёта или процедуры «Касса»']);
        });
    });
});
