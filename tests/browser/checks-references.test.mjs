// References between objects: the "Проверка конфигурации" panel lists references to objects that
// do not exist (not those the system provides itself) and objects of one type sharing a name, each
// entry opening its object at its line, and follows every applied change; references are links in
// the cards and the preview; the open object shows "Где используется".

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { contentValue, fillContent, sessionForFile, treeItem, waitForChecks, waitForPreview } from './harness.mjs';
import { caretInContent, checkEntry, checkSummary, readCheckPanel, whereUsed } from './checks-page.mjs';
import { openGroup } from './preview-page.mjs';

// Content lines are numbered from the line after the header.
const config = `НАСТРОЙКИ
    ПОЛЕ Валюта ВЫБОР Валюты
КОНЕЦ

КОЛЛЕКЦИЯ Контрагенты
    ПОЛЕ Вид ВЫБОР ВидыКонтрагентов
    ПОЛЕ Ответственный ВЫБОР Пользователи
КОНЕЦ

КОЛЛЕКЦИЯ Склады
    ПОЛЕ Адрес СТРОКА
КОНЕЦ

ЖУРНАЛ Остатки
    ИЗМЕРЕНИЕ Склад ВЫБОР Справочник.Склады
КОНЕЦ

ДОКУМЕНТ Заказ
    ПОЛЕ Покупатель ВЫБОР Контрагенты
КОНЕЦ

ДОКУМЕНТ Реализация
    ВВОД_НА_ОСНОВАНИИ Заказ
    поле Покупатель ВЫБОР Контрагенты
    ПОЛЕ Склад ВЫБОР Документ.Склады
    ДВИЖЕНИЕ Остатки РАСХОД ПОЛЯ Склад=Склад
    ДВИЖЕНИЕ Продажи ПРИХОД
    ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 62 КРЕДИТ 90.01 ПОЛЯ Сумма=Сумма
    ЛОГИКА
        ПРИ ПРОВЕДЕНИИ
            ВЫЗВАТЬ Проверить(Склад, Товары)
            ВЫЗВАТЬ НетТакой()
        КОНЕЦ
    КОНЕЦ
КОНЕЦ

ПРОЦЕДУРА Проверить
    # ВЫЗВАТЬ Закомментировано
    ВЫЗВАТЬ Пересчитать
КОНЕЦ

ДОКУМЕНТ Заказ
КОНЕЦ

ЖУРНАЛ Заказ
КОНЕЦ
`;

const dangling = [
    'КОЛЛЕКЦИЯ Контрагенты · строка 1 | нет справочника или документа «ВидыКонтрагентов»',
    'ДОКУМЕНТ Реализация · строка 3 | нет документа «Склады»',
    'ДОКУМЕНТ Реализация · строка 5 | нет регистра «Продажи»',
    'ДОКУМЕНТ Реализация · строка 10 | нет процедуры «НетТакой»',
    'ПРОЦЕДУРА Проверить · строка 2 | нет процедуры «Пересчитать»',
];
const duplicates = [
    'ДОКУМЕНТ Заказ | то же имя у 2 объектов типа ДОКУМЕНТ',
    'ДОКУМЕНТ Заказ | то же имя у 2 объектов типа ДОКУМЕНТ',
];

const session = sessionForFile({ config });

async function loaded(page) {
    await waitForChecks(page);
}

describe('the check panel', () => {
    test('lists references to objects that do not exist and objects sharing a name, not the system\'s own objects',
         async () => {
             await session.withEditor({ config }, async ({ page }) => {
                 await loaded(page);
                 assert.deepEqual(await checkSummary(page), {
                     structure: '✓ Ошибок структуры нет',
                     check: '🔍 Проверка конфигурации: замечаний 7',
                 });
                 assert.deepEqual(await readCheckPanel(page), {
                     'Ошибки структуры (0)': [],
                     'Ссылки на несуществующие объекты (5)': dangling,
                     'Объекты одного типа с одинаковым именем (2)': duplicates,
                 });
             });
         });

    test('each entry opens its object at its line', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await loaded(page);
            await readCheckPanel(page);
            await checkEntry(page, 'Реализация · строка 10', 'НетТакой').click();
            assert.equal(await page.inputValue('#edit-name'), 'Реализация');
            assert.deepEqual(await caretInContent(page), { line: 10, column: 0, collapsed: true, focused: true, visible: true });

            // From the keyboard as well.
            await checkEntry(page, 'Проверить', 'Пересчитать').focus();
            await page.keyboard.press('Enter');
            assert.equal(await page.inputValue('#edit-name'), 'Проверить');
            assert.equal((await caretInContent(page)).line, 2);

            // A name shared: the object opens with its name field at hand; the second entry is the
            // second object.
            await page.locator('#check-panel .check-entry', { hasText: 'ДОКУМЕНТ Заказ' }).nth(1).click();
            assert.equal(await page.evaluate(() => document.activeElement.id), 'edit-name');
            assert.equal(await contentValue(page), '');
        });
    });

    test('follows every applied change: created, renamed, edited and deleted objects', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            await loaded(page);
            const section = async (title) => {
                const panel = await readCheckPanel(page);
                const key = Object.keys(panel).find((each) => each.startsWith(title));
                return panel[key];
            };

            // A register of the missing name is created: its references resolve.
            await page.click('text=➕ Новый объект');
            await page.selectOption('#new-entity-type', 'ЖУРНАЛ');
            await page.fill('#new-entity-name', 'Продажи');
            await page.locator('#create-modal').getByRole('button', { name: 'Создать', exact: true }).click();
            assert.deepEqual(await section('Ссылки'), dangling.filter((entry) => !entry.includes('Продажи')));

            // Renamed and applied: the references to the old name point nowhere.
            await treeItem(page, 'Контрагенты').click();
            await page.fill('#edit-name', 'Клиенты');
            await page.click('#btn-apply');
            // The references are left as they are (the rename question's other answer updates them);
            // the two to the old name make the largest group.
            await page.click('#rename-only');
            assert.deepEqual(await section('Ссылки'), [
                'ДОКУМЕНТ Заказ · строка 1 | нет справочника или документа «Контрагенты»',
                'ДОКУМЕНТ Реализация · строка 2 | нет справочника или документа «Контрагенты»',
                'КОЛЛЕКЦИЯ Клиенты · строка 1 | нет справочника или документа «ВидыКонтрагентов»',
                'ДОКУМЕНТ Реализация · строка 3 | нет документа «Склады»',
                'ДОКУМЕНТ Реализация · строка 10 | нет процедуры «НетТакой»',
                'ПРОЦЕДУРА Проверить · строка 2 | нет процедуры «Пересчитать»',
            ]);

            // An edited content: its references are read again.
            await treeItem(page, 'Проверить').click();
            await fillContent(page, 'ВЫЗВАТЬ Проверить\n');
            await page.click('#btn-apply');
            assert.ok(!(await section('Ссылки')).some((entry) => entry.includes('Пересчитать')));

            // The second of the two documents deleted (the register of that name is listed
            // first): the name is no longer shared.
            await page.locator('#tree > .tree-item', { hasText: /^Заказ$/ }).nth(2).click();
            assert.deepEqual([await page.inputValue('#edit-type'), await contentValue(page)], ['ДОКУМЕНТ', '']);
            await page.click('#btn-delete');
            await watch.waitForDialog((dialog) => dialog.type === 'confirm');
            assert.deepEqual(await section('Объекты'), []);
            assert.equal((await checkSummary(page)).check, '🔍 Проверка конфигурации: замечаний 5');
        });
    });
});

test('the references of other blocks stay right while one block is applied again and again', async () => {
    await session.withEditor({ config }, async ({ page }) => {
        await loaded(page);
        await treeItem(page, 'Контрагенты').click();
        // Each application reads 1,500 references anew; those left behind are dropped, and the
        // references of the blocks after this one move, when the references kept need the room.
        for (let round = 1; round <= 5; round++) {
            await fillContent(page, Array.from({ length: 1500 }, (_, index) => `ПОЛЕ Поле${index} ВЫБОР Нет${round}_${index}\n`).join(''));
            await page.click('#btn-apply');
        }
        // 1,500 fields and four of the file's dangling references; the two documents sharing a name.
        assert.equal((await checkSummary(page)).check, '🔍 Проверка конфигурации: замечаний ' + (1504 + 2));
        const usedBy = async (name) => {
            await treeItem(page, name).click();
            return (await whereUsed(page)).entries;
        };
        assert.deepEqual(await usedBy('Контрагенты'), [
            'ДОКУМЕНТ Заказ | строка 1 | ПОЛЕ Покупатель ВЫБОР Контрагенты',
            'ДОКУМЕНТ Реализация | строка 2 | поле Покупатель ВЫБОР Контрагенты',
        ]);
        assert.deepEqual(await usedBy('Остатки'), ['ДОКУМЕНТ Реализация | строка 4 | ДВИЖЕНИЕ Остатки РАСХОД ПОЛЯ Склад=Склад']);
        assert.deepEqual(await usedBy('Проверить'), ['ДОКУМЕНТ Реализация | строка 9 | ВЫЗВАТЬ Проверить(Склад, Товары)']);
        const panel = await readCheckPanel(page, { groups: 1 });
        assert.equal(panel['Ссылки на несуществующие объекты (1504)'][0],
                     'КОЛЛЕКЦИЯ Контрагенты · строка 1 | нет справочника или документа «Нет5_0»');
        // Renamed, the references to it are counted again: two more point nowhere.
        await treeItem(page, 'Контрагенты').click();
        await page.fill('#edit-name', 'Клиенты');
        await page.click('#btn-apply');
        await page.click('#rename-only');
        assert.equal((await checkSummary(page)).check, '🔍 Проверка конфигурации: замечаний ' + (1506 + 2));
    });
});

describe('reference links', () => {
    test('in cards a reference is a link that opens its object; a missing one is marked, a system one is no link',
         async () => {
             await session.withEditor({ config }, async ({ page }) => {
                 await loaded(page);
                 await openGroup(page, 'Документы');
                 const card = page.locator('.entity-card', { has: page.locator('.entity-title', { hasText: 'Реализация' }) });
                 const links = await card.locator('a.ref-link').evaluateAll((nodes) => nodes.map((node) =>
                     `${node.textContent}${node.classList.contains('ref-missing') ? ' (missing: ' + node.title + ')' : ''}`));
                 assert.deepEqual(links, ['Заказ', 'Контрагенты', 'Документ.Склады (missing: нет документа «Склады»)',
                                          'Остатки', 'Продажи (missing: нет регистра «Продажи»)', 'Проверить',
                                          'НетТакой (missing: нет процедуры «НетТакой»)']);
                 assert.equal(await card.locator('.ref-system').textContent(), 'БухгалтерскиеПроводки');

                 await card.locator('a.ref-link', { hasText: 'Остатки' }).click();
                 assert.equal(await page.inputValue('#edit-name'), 'Остатки');
                 assert.equal(await page.inputValue('#edit-type'), 'ЖУРНАЛ');

                 await openGroup(page, 'Документы');
                 await page.locator('.entity-card', { has: page.locator('.entity-title', { hasText: 'Реализация' }) })
                     .locator('a.ref-link', { hasText: 'Заказ' }).click();
                 // The first of the two documents named so.
                 assert.equal(await contentValue(page), '    ПОЛЕ Покупатель ВЫБОР Контрагенты\n');
             });
         });

    test('in the preview a reference is a link that opens its object', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await loaded(page);
            await treeItem(page, 'Реализация').click();
            await waitForPreview(page);
            const links = await page.$$eval('#preview-content a.ref-link', (nodes) => nodes.map((node) => node.textContent));
            assert.deepEqual(links, ['Контрагенты', 'Документ.Склады', 'Заказ', 'Остатки', 'Продажи']);
            await page.locator('#preview-content a.ref-link', { hasText: 'Контрагенты' }).click();
            assert.equal(await page.inputValue('#edit-name'), 'Контрагенты');
            assert.equal(await page.inputValue('#edit-type'), 'КОЛЛЕКЦИЯ');
            // The system's own catalogue is named, not linked.
            assert.deepEqual(await page.$$eval('#preview-content .ref-system', (nodes) => nodes.map((node) => node.textContent)),
                             ['Пользователи']);
        });
    });
});

describe('where used', () => {
    test('the open object lists the objects that refer to it, each opening at its line', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await loaded(page);
            await treeItem(page, 'Контрагенты').click();
            assert.deepEqual(await whereUsed(page), {
                title: '🔗 Где используется (2)',
                entries: [
                    'ДОКУМЕНТ Заказ | строка 1 | ПОЛЕ Покупатель ВЫБОР Контрагенты',
                    'ДОКУМЕНТ Реализация | строка 2 | поле Покупатель ВЫБОР Контрагенты',
                ],
                none: null,
            });
            await page.locator('#where-used .where-used-entry', { hasText: 'Реализация' }).click();
            assert.equal(await page.inputValue('#edit-name'), 'Реализация');
            assert.equal(await page.$eval('#where-used-list', (list) => list.classList.contains('hidden')), true);
            assert.deepEqual(await caretInContent(page), { line: 2, column: 0, collapsed: true, focused: true, visible: true });

            // A qualified choice names a catalogue only; a call from a logic section names a procedure.
            await treeItem(page, 'Склады').click();
            assert.deepEqual((await whereUsed(page)).entries, ['ЖУРНАЛ Остатки | строка 1 | ИЗМЕРЕНИЕ Склад ВЫБОР Справочник.Склады']);
            await treeItem(page, 'Проверить').click();
            assert.deepEqual((await whereUsed(page)).entries, ['ДОКУМЕНТ Реализация | строка 9 | ВЫЗВАТЬ Проверить(Склад, Товары)']);
            await treeItem(page, 'Остатки').click();
            assert.deepEqual((await whereUsed(page)).entries, ['ДОКУМЕНТ Реализация | строка 4 | ДВИЖЕНИЕ Остатки РАСХОД ПОЛЯ Склад=Склад']);

            // A reference to a shared name counts for the first object of that name, the one its
            // link opens; the register of that name is no document to base on.
            const named = page.locator('#tree > .tree-item', { hasText: /^Заказ$/ });
            await named.nth(1).click();
            assert.deepEqual((await whereUsed(page)).entries, ['ДОКУМЕНТ Реализация | строка 1 | ВВОД_НА_ОСНОВАНИИ Заказ']);
            for (const [nth, type] of [[0, 'ЖУРНАЛ'], [2, 'ДОКУМЕНТ']]) {
                await named.nth(nth).click();
                assert.equal(await page.inputValue('#edit-type'), type);
                assert.deepEqual(await whereUsed(page),
                                 { title: '🔗 Где используется (0)', entries: [], none: 'Ссылок на этот объект нет' });
            }
            // Objects that no reference can name show no list.
            await treeItem(page, '<Без имени>').click();
            assert.equal(await whereUsed(page), null);
        });
    });
});
