// The element-insertion dialog: a ready-made piece goes on lines of its own below the caret's line
// of the content editor, indented like the lines around it, as one change that undo takes back;
// the part to change first is selected, the editor has the focus, and the preview shows the element.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { contentState, contentValue, editorForFile, selectInContent } from './harness.mjs';
import { openFromTree, readPreview, setContent } from './preview-page.mjs';

const fixture = `ДОКУМЕНТ Проба
КОНЕЦ

ДОКУМЕНТ Другой
    ПОЛЕ Имя
КОНЕЦ
`;

const { editor } = editorForFile({ config: fixture });

/** Puts the caret (or a selection [start, end)) into the content, then leaves the editor. */
async function placeCaret(page, start, end = start) {
    await page.focus('#edit-content');
    await selectInContent(page, start, end);
    await page.focus('#edit-name');
}

/** Inserts the option with this caption through the dialog. */
async function insert(page, caption) {
    await page.getByRole('button', { name: '➕ Добавить элемент' }).click();
    assert.equal(await page.isVisible('#add-content-modal'), true, 'the dialog is shown');
    await page.selectOption('#add-content-keyword', { label: caption });
    await page.getByRole('button', { name: 'Вставить в код' }).click();
    assert.equal(await page.isHidden('#add-content-modal'), true, 'the dialog is closed');
}

/** Opens "Проба", empties its content, leaves the editor and inserts the option `caption`. */
async function insertIntoEmptyField(page, caption) {
    await openFromTree(page, 'Проба');
    await setContent(page, '');
    await page.focus('#edit-name');
    await insert(page, caption);
}

/** The content editor's text, the text selected in it and whether it holds the focus. */
async function contentField(page) {
    const { text, caret, focused } = await contentState(page);
    return { text, selected: text.slice(...caret), caret, focused };
}

/** The offsets of `part` in `text` (a selection of it). */
function spanOf(text, part) {
    const at = text.indexOf(part);
    return [at, at + part.length];
}

// Every option of the dialog, inserted into an empty content field of a document: the text that
// lands in the field, the part selected in it (where the selection stands when it selects
// nothing) and what the preview then shows. The placeholder ИмяЗначение is added only where the
// piece ends with a slot for a name.
const options = [
    ['ПОЛЕ (Реквизит/Строка/Число)', 'ПОЛЕ ИмяЗначение\n', 'ИмяЗначение', ['row ИмяЗначение | 📝 СТРОКА/АВТО']],
    ['ПОЛЕ ВЫБОР (Ссылка на справочник)', 'ПОЛЕ НовыйРеквизит ВЫБОР Справочник\n', 'НовыйРеквизит',
     ['row НовыйРеквизит | 🔗 Выбрать Справочник ▾']],
    ['ТАБЛИЧНАЯЧАСТЬ (Блок таблицы)', 'ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\n    КОЛОНКА Реквизит1\nКОНЕЦ\n', 'ИмяТаблицы',
     ['table 🗂 Табличная часть: ИмяТаблицы [Реквизит1 / СТРОКА/АВТО] (Данные табличной части)']],
    ['ИЗМЕРЕНИЕ (Для регистра)', 'ИЗМЕРЕНИЕ ИмяЗначение\n', 'ИмяЗначение', ['row ИмяЗначение | 🔑 СТРОКА/АВТО']],
    ['РЕСУРС (Для регистра)', 'РЕСУРС ИмяЗначение\n', 'ИмяЗначение', ['row ИмяЗначение | 💰 СТРОКА/АВТО']],
    ['КНОПКА (Команда)', 'КНОПКА "Имя" ИмяЗначение\n', 'ИмяЗначение', [{ footer: ['button Имя ИмяЗначение (plain)'] }]],
    ['ДВИЖЕНИЕ (Проводка по регистру)', 'ДВИЖЕНИЕ ИмяРегистра ПРИХОД ПОЛЯ Склад=Склад, Сумма=Сумма\n', 'ИмяРегистра',
     [{ meta: ['yellow: ➕ ИмяРегистра ПРИХОД ПОЛЯ Склад=Склад, Сумма=Сумма'] }]],
    ['ДВИЖЕНИЕ (Бух. проводка)', 'ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма\n',
     'БухгалтерскиеПроводки', [{ meta: ['purple: 🧾 БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма'] }]],
    ['ЛОГИКА (Блок кода / ПРИ СОЗДАНИИ)', 'ЛОГИКА\n    ПРИ СОЗДАНИИ\n        \n    КОНЕЦ\nКОНЕЦ\n',
     { caretAfter: 'ЛОГИКА\n    ПРИ СОЗДАНИИ\n        ' }, []],
    ['ЗАПРОС (SQL для отчета)', 'ЗАПРОС ""\n', { caretAfter: 'ЗАПРОС "' },
     [{ meta: ['query 📊 SQL Выборка (Основа отчета): | '] }]],
    ['АВТОНУМЕРАЦИЯ', 'АВТОНУМЕРАЦИЯ "ПРФ-{YYYY}-{0000}" ПОЛЕ Номер\n', 'ПРФ-{YYYY}-{0000}', []],
    ['ВВОД_НА_ОСНОВАНИИ', 'ВВОД_НА_ОСНОВАНИИ ДругойДокумент\n', 'ДругойДокумент',
     [{ meta: ['light: 📥 ВВОД НА ОСНОВАНИИ: ДругойДокумент'] }]],
    ['ДОСТУП (Для роли)', 'ДОСТУП ИмяСправочника ЧТЕНИЕ, ДОБАВЛЕНИЕ\n', 'ИмяСправочника',
     [{ meta: ['grey: 🛡 ДОСТУП: ИмяСправочника ЧТЕНИЕ, ДОБАВЛЕНИЕ'] }]],
    ['ОГРАНИЧЕНИЕ_ДОСТУПА (RLS)', 'ОГРАНИЧЕНИЕ_ДОСТУПА ИмяСправочника ГДЕ Условие\n', 'ИмяСправочника',
     [{ meta: ['grey: 🛡 ОГРАНИЧЕНИЕ_ДОСТУПА: ИмяСправочника ГДЕ Условие'] }]],
    ['API_ЭНДПОИНТ (Маршрут)', 'API_ЭНДПОИНТ "/api/v1/path"\n    МЕТОД GET\n    ОБЪЕКТ ИмяОбъекта\nКОНЕЦ_ЭНДПОИНТА\n',
     '/api/v1/path', [{ meta: ['blue: 🌐 ЭНДПОИНТ: "/api/v1/path"'] }]],
];

describe('inserting a ready-made element', () => {
    test('the dialog lists the fifteen options, the first chosen at first', async () => {
        const { page } = editor;
        const listed = await page.$$eval('#add-content-keyword option', (nodes) => nodes.map((node) => node.textContent));
        assert.deepEqual(listed, options.map(([caption]) => caption));
        assert.equal(await page.$eval('#add-content-keyword', (list) => list.selectedIndex), 0);
    });

    for (const [caption, inserted, selected, shown] of options) {
        test(`${caption} into an empty field`, async () => {
            const { page } = editor;
            await insertIntoEmptyField(page, caption);
            const caret = typeof selected === 'string' ? spanOf(inserted, selected)
                : [selected.caretAfter.length, selected.caretAfter.length];
            assert.deepEqual(await contentField(page),
                             { text: inserted, selected: inserted.slice(...caret), caret, focused: true });
            assert.deepEqual((await readPreview(page)).body, shown);
        });
    }

    // Where the piece goes: the content typed first, the caret (or a selection [start, end)) put
    // in it, the option inserted; then the editor's text, the part selected and the preview.
    const placements = [
        {
            name: 'below the caret\'s line, indented like it; a selection is kept, not replaced',
            content: '    ПОЛЕ Старое\n    ПОЛЕ Другое\n', selection: [4, 9],
            caption: 'ИЗМЕРЕНИЕ (Для регистра)',
            text: '    ПОЛЕ Старое\n    ИЗМЕРЕНИЕ ИмяЗначение\n    ПОЛЕ Другое\n', selected: 'ИмяЗначение',
            shown: ['row Старое | 📝 СТРОКА/АВТО', 'row ИмяЗначение | 🔑 СТРОКА/АВТО', 'row Другое | 📝 СТРОКА/АВТО'],
        },
        {
            name: 'after a line without a line feed, on a line of its own',
            content: 'ПОЛЕ А', selection: ['ПОЛЕ А'.length],
            caption: 'ПОЛЕ (Реквизит/Строка/Число)',
            text: 'ПОЛЕ А\nПОЛЕ ИмяЗначение\n', selected: 'ИмяЗначение',
            shown: ['row А | 📝 СТРОКА/АВТО', 'row ИмяЗначение | 📝 СТРОКА/АВТО'],
        },
        {
            name: 'after an opener one level deeper',
            content: 'ТАБЛИЧНАЯЧАСТЬ Т\nКОНЕЦ\n', selection: [3],
            caption: 'ПОЛЕ (Реквизит/Строка/Число)',
            text: 'ТАБЛИЧНАЯЧАСТЬ Т\n    ПОЛЕ ИмяЗначение\nКОНЕЦ\n', selected: 'ИмяЗначение',
            shown: ['table 🗂 Табличная часть: Т [] (Данные табличной части)', 'row ИмяЗначение | 📝 СТРОКА/АВТО'],
        },
        {
            name: 'after a closer at its level',
            content: 'ЛОГИКА\n    ПРИ СОЗДАНИИ\n    КОНЕЦ\nКОНЕЦ\n', selection: ['ЛОГИКА\n    ПРИ СОЗДАНИИ\n    КО'.length],
            caption: 'ПОЛЕ (Реквизит/Строка/Число)',
            text: 'ЛОГИКА\n    ПРИ СОЗДАНИИ\n    КОНЕЦ\n    ПОЛЕ ИмяЗначение\nКОНЕЦ\n', selected: 'ИмяЗначение',
            shown: ['row ИмяЗначение | 📝 СТРОКА/АВТО'],
        },
        {
            name: 'on a blank line in its place, a multi-line piece with its own nesting',
            content: 'ПОЛЕ А\n\nПОЛЕ Б\n', selection: ['ПОЛЕ А\n'.length],
            caption: 'ТАБЛИЧНАЯЧАСТЬ (Блок таблицы)',
            text: 'ПОЛЕ А\nТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\n    КОЛОНКА Реквизит1\nКОНЕЦ\nПОЛЕ Б\n', selected: 'ИмяТаблицы',
            shown: [
                'row А | 📝 СТРОКА/АВТО',
                'table 🗂 Табличная часть: ИмяТаблицы [Реквизит1 / СТРОКА/АВТО] (Данные табличной части)',
                'row Б | 📝 СТРОКА/АВТО',
            ],
        },
    ];
    for (const { name, content, selection, caption, text, selected, shown } of placements) {
        test(name, async () => {
            const { page } = editor;
            await openFromTree(page, 'Проба');
            await setContent(page, content);
            await placeCaret(page, ...selection);
            await insert(page, caption);
            assert.deepEqual(await contentField(page),
                             { text, selected, caret: spanOf(text, selected), focused: true });
            assert.deepEqual((await readPreview(page)).body, shown);
        });
    }

    test('typing replaces the selected placeholder; one undo takes the insertion back, redo (Ctrl+Y) puts it again', async () => {
        const { page } = editor;
        await openFromTree(page, 'Проба');
        await setContent(page, '');
        await page.keyboard.type('ПОЛЕ Цена ЧИСЛО');
        await page.focus('#edit-name');
        await insert(page, 'ПОЛЕ (Реквизит/Строка/Число)');
        await page.keyboard.type('Количество');
        assert.equal((await contentField(page)).text, 'ПОЛЕ Цена ЧИСЛО\nПОЛЕ Количество\n');
        assert.deepEqual((await readPreview(page)).body, ['row Цена | 📝 ЧИСЛО', 'row Количество | 📝 СТРОКА/АВТО']);

        await page.keyboard.press('Control+z');
        assert.equal((await contentField(page)).text, 'ПОЛЕ Цена ЧИСЛО\nПОЛЕ ИмяЗначение\n');
        await page.keyboard.press('Control+z');
        assert.equal((await contentField(page)).text, 'ПОЛЕ Цена ЧИСЛО', 'the insertion is taken back at once');
        assert.deepEqual((await readPreview(page)).body, ['row Цена | 📝 ЧИСЛО']);
        await page.keyboard.press('Control+y');
        assert.equal((await contentField(page)).text, 'ПОЛЕ Цена ЧИСЛО\nПОЛЕ ИмяЗначение\n');
    });

    test('cancel changes nothing; the list keeps the option chosen last', async () => {
        const { page } = editor;
        await openFromTree(page, 'Проба');
        await setContent(page, 'ПОЛЕ А\n');
        await insert(page, 'КНОПКА (Команда)');
        // The text and its selection; the focus is the dialog's, which the button took.
        const { text, caret } = await contentField(page);
        const afterInsert = { text, caret };

        await page.getByRole('button', { name: '➕ Добавить элемент' }).click();
        assert.equal(await page.$eval('#add-content-keyword option:checked', (option) => option.textContent), 'КНОПКА (Команда)');
        await page.selectOption('#add-content-keyword', { label: 'АВТОНУМЕРАЦИЯ' });
        await page.locator('#add-content-modal').getByRole('button', { name: 'Отмена' }).click();
        assert.equal(await page.isHidden('#add-content-modal'), true);
        const afterCancel = await contentField(page);
        assert.deepEqual({ text: afterCancel.text, caret: afterCancel.caret }, afterInsert);

        await page.getByRole('button', { name: '➕ Добавить элемент' }).click();
        assert.equal(await page.$eval('#add-content-keyword option:checked', (option) => option.textContent), 'АВТОНУМЕРАЦИЯ');
        await page.locator('#add-content-modal').getByRole('button', { name: 'Отмена' }).click();
    });

    test('the block takes the inserted text when it is applied', async () => {
        const { page } = editor;
        await openFromTree(page, 'Другой');
        await placeCaret(page, 0);
        await insert(page, 'РЕСУРС (Для регистра)');
        await openFromTree(page, 'Проба');
        await openFromTree(page, 'Другой');
        assert.equal(await contentValue(page), '    ПОЛЕ Имя\n    РЕСУРС ИмяЗначение\n');
        assert.deepEqual(editor.watch.errors, []);
    });
});
