// Find: the search field above the tree filters it by name, by type or group caption and by text
// in the content (the line shown under the entry), without regard to letter case and with "ё" as
// "е"; counts follow the filter; ↑/↓, Enter and Esc work from the field; Ctrl+K and "/" reach it;
// the index follows applied, created and deleted blocks.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';


import { contentState, contentValue, fillContent, freshEditorForEachTest, shownViews, treeGroups, treeItem,
    waitForSearchResult } from './harness.mjs';

const config = `ДОКУМЕНТ ЗаказПокупателя
    ПОЛЕ Покупатель ВЫБОР Контрагенты
    ПОЛЕ СуммаДокумента ЧИСЛО
КОНЕЦ

КОЛЛЕКЦИЯ Контрагенты
    ПОЛЕ ИНН СТРОКА
    ПОЛЕ Адрес СТРОКА
КОНЕЦ

ДОКУМЕНТ Счёт
    ПОЛЕ Основание ВЫБОР ЗаказПокупателя
КОНЕЦ

ПРОЦЕДУРА ПересчетЦен
    # Пересчёт цен по прайсу
    Коэффициент = 1.2
КОНЕЦ

ШАБЛОН ПечатьСчета
<h2>Счёт № {Номер}</h2>
<p>«Итого»: {Сумма}</p>
КОНЕЦ

КОЛЛЕКЦИЯ Елки
    ПОЛЕ Высота ЧИСЛО
КОНЕЦ

ЖУРНАЛ Остатки
    РЕСУРС Количество ЧИСЛО
КОНЕЦ
`;

const fresh = freshEditorForEachTest({ config });

/** Types a query into the search field (replacing what it held) and waits for its result. */
async function search(page, text) {
    await page.fill('#tree-search', '');
    await page.locator('#tree-search').pressSequentially(text);
    await waitForSearchResult(page);
}

/** The entries as the filtered tree shows them: [{ group, items: [{ name, line }] }]. */
async function results(page) {
    return page.$$eval('#tree > *', (nodes) => {
        const groups = [];
        for (const node of nodes) {
            if (node.classList.contains('tree-group')) groups.push({ group: node.textContent, items: [] });
            if (!node.classList.contains('tree-item') || groups.length === 0) continue;
            const line = node.querySelector('.tree-match-line');
            const name = line ? node.querySelector('.tree-name').textContent : node.textContent;
            groups.at(-1).items.push(line ? { name, line: line.textContent } : { name });
        }
        return groups;
    });
}

/** The names of the entries that carry a class (without the content line under an entry). */
function namesWithClass(page, className) {
    return page.$$eval(`#tree .${className}`, (nodes) =>
        nodes.map((node) => (node.querySelector('.tree-name') || node).textContent));
}

const status = (page) => page.textContent('#tree-search-status');
const cursorName = async (page) => (await namesWithClass(page, 'search-current')).join();

describe('filtering', () => {
    const cases = [
        {
            name: 'by part of a name, in any letter case, with the counts of what is shown',
            query: 'ЗАКАЗ',
            tree: [{ group: '📂 Документы (2)', items: [{ name: 'ЗаказПокупателя' },
                                                       { name: 'Счёт', line: 'ПОЛЕ Основание ВЫБОР ЗаказПокупателя' }] }],
            status: 'Найдено: 2',
        },
        {
            name: 'a longer query keeps a block that the shorter one found by its name only if it still matches',
            query: 'покупатель',
            tree: [{ group: '📂 Документы (1)', items: [{ name: 'ЗаказПокупателя', line: 'ПОЛЕ Покупатель ВЫБОР Контрагенты' }] }],
            status: 'Найдено: 1',
        },
        {
            name: 'by group caption: the whole group',
            query: 'справоч',
            tree: [{ group: '📂 Справочники (2)', items: [{ name: 'Контрагенты' }, { name: 'Елки' }] }],
            status: 'Найдено: 2',
        },
        {
            name: 'by block type: the whole group, whose caption does not hold the text',
            query: 'коллекция',
            tree: [{ group: '📂 Справочники (2)', items: [{ name: 'Контрагенты' }, { name: 'Елки' }] }],
            status: 'Найдено: 2',
        },
        {
            name: 'by content: the matching line, trimmed, under the entry',
            query: 'инн',
            tree: [{ group: '📂 Справочники (1)', items: [{ name: 'Контрагенты', line: 'ПОЛЕ ИНН СТРОКА' }] }],
            status: 'Найдено: 1',
        },
        {
            name: '"е" in the query finds "ё" in names and contents',
            query: 'пересчет',
            tree: [{ group: '📂 Процедуры (Код) (1)', items: [{ name: 'ПересчетЦен' }] }],
            status: 'Найдено: 1',
        },
        {
            name: '"ё" in the query finds "е" and "ё"',
            query: 'ёлки',
            tree: [{ group: '📂 Справочники (1)', items: [{ name: 'Елки' }] }],
            status: 'Найдено: 1',
        },
        {
            name: 'a name with "ё" by its spelling with "е"',
            query: 'счет',
            tree: [{ group: '📂 Документы (1)', items: [{ name: 'Счёт' }] },
                   { group: '📂 Процедуры (Код) (1)', items: [{ name: 'ПересчетЦен' }] },
                   { group: '📂 Печатные формы (1)', items: [{ name: 'ПечатьСчета' }] }],
            status: 'Найдено: 3',
        },
        {
            name: 'signs outside Latin and Cyrillic letters match themselves only',
            query: '«итого»',
            tree: [{ group: '📂 Печатные формы (1)', items: [{ name: 'ПечатьСчета', line: '<p>«Итого»: {Сумма}</p>' }] }],
            status: 'Найдено: 1',
        },
        {
            name: 'a sign that is not in any block finds nothing',
            query: '»«',
            tree: [],
            status: 'Ничего не найдено',
        },
    ];
    for (const { name, query, tree, status: expected } of cases) {
        test(name, async () => {
            const { page, watch } = fresh.editor;
            await search(page, query);
            assert.deepEqual(await results(page), tree);
            assert.equal(await status(page), expected);
            assert.deepEqual(watch.errors, []);
        });
    }

    test('marks the match in names and lines, shown as text', async () => {
        const { page } = fresh.editor;
        await search(page, 'покупател');
        assert.deepEqual(await page.$$eval('#tree mark', (marks) => marks.map((mark) => mark.textContent)),
                         ['Покупател', 'Покупател']);
        await search(page, '<h2>');
        assert.deepEqual(await page.$$eval('#tree mark', (marks) => marks.map((mark) => mark.textContent)), ['<h2>']);
        assert.equal(await page.locator('#tree h2').count(), 0);
    });

    test('an empty field shows the whole tree again, with no count line', async () => {
        const { page } = fresh.editor;
        const whole = await treeGroups(page);
        await search(page, 'инн');
        await search(page, '   ');
        assert.deepEqual(await treeGroups(page), whole);
        assert.equal(await page.isHidden('#tree-search-status'), true);
    });
});

describe('keyboard', () => {
    test('↓ and ↑ move through the results, Enter opens one and keeps the focus in the field', async () => {
        const { page } = fresh.editor;
        await search(page, 'а');
        const names = (await results(page)).flatMap((group) => group.items.map((item) => item.name));
        assert.ok(names.length >= 4, names.join());
        assert.equal(await cursorName(page), names[0]);
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
        assert.equal(await cursorName(page), names[2]);
        await page.keyboard.press('ArrowUp');
        assert.equal(await cursorName(page), names[1]);
        await page.keyboard.press('Enter');
        assert.deepEqual(await shownViews(page), ['workspace-area']);
        assert.equal(await page.inputValue('#edit-name'), names[1]);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'tree-search');
        assert.deepEqual(await namesWithClass(page, 'active'), [names[1]]);
    });

    test('Enter opens the first result straight after typing', async () => {
        const { page } = fresh.editor;
        await page.click('#tree-search');
        await page.keyboard.type('ёлк');
        await page.keyboard.press('Enter');
        assert.equal(await page.inputValue('#edit-name'), 'Елки');
    });

    test('Enter on a content match selects the match in the content field', async () => {
        const { page } = fresh.editor;
        await search(page, 'сумма');
        assert.equal(await cursorName(page), 'ЗаказПокупателя');
        await page.keyboard.press('Enter');
        const { text, caret } = await contentState(page);
        const selected = text.slice(...caret);
        assert.equal(selected, 'Сумма');
    });

    test('a click on an entry with a content line puts the caret on the match', async () => {
        const { page } = fresh.editor;
        await search(page, 'адрес');
        await page.click('#tree .tree-match-line');
        assert.equal(await page.inputValue('#edit-name'), 'Контрагенты');
        const { text, caret, focused } = await contentState(page);
        const state = { focused, selected: text.slice(...caret) };
        assert.deepEqual(state, { focused: true, selected: 'Адрес' });
    });

    test('Esc clears the filter; the open block stays marked', async () => {
        const { page } = fresh.editor;
        const whole = await treeGroups(page);
        await search(page, 'остатки');
        await page.keyboard.press('Enter');
        await page.keyboard.press('Escape');
        await waitForSearchResult(page);
        assert.equal(await page.inputValue('#tree-search'), '');
        assert.deepEqual(await treeGroups(page), whole);
        assert.deepEqual(await namesWithClass(page, 'active'), ['Остатки']);
        assert.equal(await page.locator('#tree .search-current').count(), 0);
    });

    test('Ctrl+K puts the focus in the field from anywhere, "/" outside text fields only', async () => {
        const { page } = fresh.editor;
        await treeItem(page, 'Контрагенты').click();
        await page.click('#edit-content');
        await page.keyboard.press('Control+k');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'tree-search');

        await page.click('#edit-content');
        await page.keyboard.press('Control+End');
        await page.keyboard.type('/');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'edit-content');
        assert.ok((await contentValue(page)).endsWith('/'));

        await page.click('#preview-content');
        await page.keyboard.press('/');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'tree-search');
        assert.equal(await page.inputValue('#tree-search'), '');
    });

    test('the shortcut does nothing while a dialog covers the page', async () => {
        const { page } = fresh.editor;
        await page.click('text=➕ Новый объект');
        await page.keyboard.press('Control+k');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'new-entity-name');
    });

    test('the field names its shortcut', async () => {
        assert.match(await fresh.editor.page.getAttribute('#tree-search', 'placeholder'), /Ctrl\+K/);
    });
});

describe('the index follows the list', () => {
    test('an applied content and an applied name are found, the old ones no longer', async () => {
        const { page } = fresh.editor;
        await treeItem(page, 'Остатки').click();
        await fillContent(page, '    РЕСУРС Выручка ЧИСЛО\n');
        await page.fill('#edit-name', 'ОстаткиТоваров');
        await page.click('#btn-apply');
        await search(page, 'выручка');
        assert.deepEqual(await results(page), [
            { group: '📂 Регистры / Журналы (1)', items: [{ name: 'ОстаткиТоваров', line: 'РЕСУРС Выручка ЧИСЛО' }] }]);
        await search(page, 'количество');
        assert.deepEqual(await results(page), []);
        await search(page, 'остаткитов');
        assert.deepEqual(await results(page), [{ group: '📂 Регистры / Журналы (1)', items: [{ name: 'ОстаткиТоваров' }] }]);
    });

    test('an edit applied while filtering updates the filtered tree', async () => {
        const { page } = fresh.editor;
        await search(page, 'адрес');
        await page.keyboard.press('Enter');
        await fillContent(page, '    ПОЛЕ ИНН СТРОКА\n');
        await page.click('#btn-apply');
        await page.waitForFunction(() => document.getElementById('tree-search-status').textContent === 'Ничего не найдено');
        assert.deepEqual(await results(page), []);
    });

    test('a created block is found, a deleted one no longer', async () => {
        const { page, watch } = fresh.editor;
        await page.click('text=➕ Новый объект');
        await page.selectOption('#new-entity-type', 'ОТЧЁТ');
        await page.fill('#new-entity-name', 'ПродажиЗаГод');
        await page.locator('#create-modal').getByRole('button', { name: 'Создать', exact: true }).click();
        await search(page, 'продажизаг');
        assert.deepEqual(await results(page), [{ group: '📂 Отчеты (1)', items: [{ name: 'ПродажиЗаГод' }] }]);

        await search(page, 'контраг');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('Enter');
        assert.equal(await page.inputValue('#edit-name'), 'Контрагенты');
        await page.click('#btn-delete');
        await watch.waitForDialog((dialog) => dialog.type === 'confirm');
        await waitForSearchResult(page);
        assert.deepEqual(await results(page), [
            { group: '📂 Документы (1)', items: [{ name: 'ЗаказПокупателя', line: 'ПОЛЕ Покупатель ВЫБОР Контрагенты' }] }]);
    });
});
