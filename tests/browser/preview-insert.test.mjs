// The element-insertion dialog: a ready-made content line goes into the content field at the
// caret (or over the selection), the caret ends up after it, and the preview shows the element.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { editorForFile } from './harness.mjs';
import { openFromTree, readPreview, setContent } from './preview-page.mjs';

const fixture = `ДОКУМЕНТ Проба
КОНЕЦ

ДОКУМЕНТ Другой
    ПОЛЕ Имя
КОНЕЦ
`;

const { editor } = editorForFile({ config: fixture });

/** Selects [start, end) of the content field the way a user's drag does, then leaves the field. */
async function selectInContent(page, start, end = start) {
    await page.focus('#edit-content');
    await page.evaluate(([from, to]) => document.getElementById('edit-content').setSelectionRange(from, to), [start, end]);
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

/** Opens "Проба", empties its content field, leaves the field and inserts the option `caption`. */
async function insertIntoEmptyField(page, caption) {
    await openFromTree(page, 'Проба');
    await setContent(page, '');
    await page.focus('#edit-name');
    await insert(page, caption);
}

/** The content field's text, its selection and whether it holds the focus. */
async function contentField(page) {
    return page.evaluate(() => {
        const field = document.getElementById('edit-content');
        return {
            text: field.value,
            caret: [field.selectionStart, field.selectionEnd],
            focused: document.activeElement === field,
        };
    });
}

// Every option of the dialog, inserted into an empty content field of a document: the text that
// lands in the field and what the preview then shows.
const options = [
    ['ПОЛЕ (Реквизит/Строка/Число)', 'ПОЛЕ ИмяЗначение\n', ['row ИмяЗначение | 📝 СТРОКА/АВТО']],
    ['ПОЛЕ ВЫБОР (Ссылка на справочник)', 'ПОЛЕ НовыйРеквизит ВЫБОР СправочникИмяЗначение\n',
     ['row НовыйРеквизит | 🔗 Выбрать СправочникИмяЗначение ▾']],
    ['ТАБЛИЧНАЯЧАСТЬ (Блок таблицы)', 'ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\nКОЛОНКА Реквизит1\nКОНЕЦ\n',
     ['table 🗂 Табличная часть: ИмяТаблицы [Реквизит1 / СТРОКА/АВТО] (Данные табличной части)']],
    ['ИЗМЕРЕНИЕ (Для регистра)', 'ИЗМЕРЕНИЕ ИмяЗначение\n', ['row ИмяЗначение | 🔑 СТРОКА/АВТО']],
    ['РЕСУРС (Для регистра)', 'РЕСУРС ИмяЗначение\n', ['row ИмяЗначение | 💰 СТРОКА/АВТО']],
    ['КНОПКА (Команда)', 'КНОПКА "Имя" ИмяЗначение\n', [{ footer: ['button Имя ИмяЗначение (plain)'] }]],
    ['ДВИЖЕНИЕ (Проводка по регистру)', 'ДВИЖЕНИЕ ИмяРегистра ПРИХОД ПОЛЯ Склад=Склад, Сумма=СуммаИмяЗначение\n',
     [{ meta: ['yellow: ➕ ИмяРегистра ПРИХОД ПОЛЯ Склад=Склад, Сумма=СуммаИмяЗначение'] }]],
    ['ДВИЖЕНИЕ (Бух. проводка)', 'ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=СуммаИмяЗначение\n',
     [{ meta: ['purple: 🧾 БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=СуммаИмяЗначение'] }]],
    ['ЛОГИКА (Блок кода / ПРИ СОЗДАНИИ)', 'ЛОГИКА\nПРИ СОЗДАНИИ\n\nКОНЕЦ\nКОНЕЦ\n', []],
    ['ЗАПРОС (SQL для отчета)', 'ЗАПРОС ""ИмяЗначение\n', [{ meta: ['query 📊 SQL Выборка (Основа отчета): | "ИмяЗначение'] }]],
    ['АВТОНУМЕРАЦИЯ', 'АВТОНУМЕРАЦИЯ "ПРФ-{YYYY}-{0000}" ПОЛЕ НомерИмяЗначение\n', []],
    ['ВВОД_НА_ОСНОВАНИИ', 'ВВОД_НА_ОСНОВАНИИ ДругойДокументИмяЗначение\n',
     [{ meta: ['light: 📥 ВВОД НА ОСНОВАНИИ: ДругойДокументИмяЗначение'] }]],
    ['ДОСТУП (Для роли)', 'ДОСТУП ИмяСправочника ЧТЕНИЕ, ДОБАВЛЕНИЕИмяЗначение\n',
     [{ meta: ['grey: 🛡 ДОСТУП: ИмяСправочника ЧТЕНИЕ, ДОБАВЛЕНИЕИмяЗначение'] }]],
    ['ОГРАНИЧЕНИЕ_ДОСТУПА (RLS)', 'ОГРАНИЧЕНИЕ_ДОСТУПА ИмяСправочника ГДЕ УсловиеИмяЗначение\n',
     [{ meta: ['grey: 🛡 ОГРАНИЧЕНИЕ_ДОСТУПА: ИмяСправочника ГДЕ УсловиеИмяЗначение'] }]],
    ['API_ЭНДПОИНТ (Маршрут)', 'API_ЭНДПОИНТ "/api/v1/path"\nМЕТОД GET\nОБЪЕКТ ИмяОбъекта\nКОНЕЦ_ЭНДПОИНТА\n',
     [{ meta: ['blue: 🌐 ЭНДПОИНТ: "/api/v1/path"'] }]],
];

describe('inserting a ready-made element', () => {
    test('the dialog lists the fifteen options, the first chosen at first', async () => {
        const { page } = editor;
        const listed = await page.$$eval('#add-content-keyword option', (nodes) => nodes.map((node) => node.textContent));
        assert.deepEqual(listed, options.map(([caption]) => caption));
        assert.equal(await page.$eval('#add-content-keyword', (list) => list.selectedIndex), 0);
    });

    for (const [caption, inserted, shown] of options) {
        test(`${caption} into an empty field`, async () => {
            const { page } = editor;
            await insertIntoEmptyField(page, caption);
            assert.deepEqual(await contentField(page), { text: inserted, caret: [inserted.length, inserted.length], focused: false });
            assert.deepEqual((await readPreview(page)).body, shown);
        });
    }

    // Where the text goes: the content typed first, the selection [start, end) made in it, the
    // option inserted; then the field's text (the caret stands after the first `upToCaret.length`
    // characters) and the preview.
    const placements = [
        {
            name: 'the text replaces the selection, the caret stands after it',
            content: 'ПОЛЕ Старое\nПОЛЕ Другое\n', selection: [0, 'ПОЛЕ Старое\n'.length],
            caption: 'ИЗМЕРЕНИЕ (Для регистра)',
            upToCaret: 'ИЗМЕРЕНИЕ ИмяЗначение\n', afterCaret: 'ПОЛЕ Другое\n',
            shown: ['row ИмяЗначение | 🔑 СТРОКА/АВТО', 'row Другое | 📝 СТРОКА/АВТО'],
        },
        {
            name: 'at the end of a line without a line feed the text continues that line',
            content: 'ПОЛЕ А', selection: ['ПОЛЕ А'.length],
            caption: 'ПОЛЕ (Реквизит/Строка/Число)',
            upToCaret: 'ПОЛЕ АПОЛЕ ИмяЗначение\n', afterCaret: '',
            shown: ['row АПОЛЕ | 📝 ИмяЗначение'],
        },
        {
            name: 'a multi-line element goes in at the caret between two lines',
            content: 'ПОЛЕ А\nПОЛЕ Б\n', selection: ['ПОЛЕ А\n'.length],
            caption: 'ТАБЛИЧНАЯЧАСТЬ (Блок таблицы)',
            upToCaret: 'ПОЛЕ А\nТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\nКОЛОНКА Реквизит1\nКОНЕЦ\n', afterCaret: 'ПОЛЕ Б\n',
            shown: [
                'row А | 📝 СТРОКА/АВТО',
                'table 🗂 Табличная часть: ИмяТаблицы [Реквизит1 / СТРОКА/АВТО] (Данные табличной части)',
                'row Б | 📝 СТРОКА/АВТО',
            ],
        },
    ];
    for (const { name, content, selection, caption, upToCaret, afterCaret, shown } of placements) {
        test(name, async () => {
            const { page } = editor;
            await openFromTree(page, 'Проба');
            await setContent(page, content);
            await selectInContent(page, ...selection);
            await insert(page, caption);
            const caret = upToCaret.length;
            assert.deepEqual(await contentField(page), { text: upToCaret + afterCaret, caret: [caret, caret], focused: false });
            assert.deepEqual((await readPreview(page)).body, shown);
        });
    }

    test('typing goes on at the caret after an insertion', async () => {
        const { page } = editor;
        await insertIntoEmptyField(page, 'ПОЛЕ (Реквизит/Строка/Число)');
        await page.focus('#edit-content');
        await page.keyboard.type('ПОЛЕ Следующее');
        assert.equal((await contentField(page)).text, 'ПОЛЕ ИмяЗначение\nПОЛЕ Следующее');
        assert.deepEqual((await readPreview(page)).body, ['row ИмяЗначение | 📝 СТРОКА/АВТО', 'row Следующее | 📝 СТРОКА/АВТО']);
    });

    test('cancel changes nothing; the list keeps the option chosen last', async () => {
        const { page } = editor;
        await openFromTree(page, 'Проба');
        await setContent(page, 'ПОЛЕ А\n');
        await insert(page, 'КНОПКА (Команда)');
        const afterInsert = await contentField(page);

        await page.getByRole('button', { name: '➕ Добавить элемент' }).click();
        assert.equal(await page.$eval('#add-content-keyword option:checked', (option) => option.textContent), 'КНОПКА (Команда)');
        await page.selectOption('#add-content-keyword', { label: 'АВТОНУМЕРАЦИЯ' });
        await page.locator('#add-content-modal').getByRole('button', { name: 'Отмена' }).click();
        assert.equal(await page.isHidden('#add-content-modal'), true);
        assert.deepEqual(await contentField(page), afterInsert);

        await page.getByRole('button', { name: '➕ Добавить элемент' }).click();
        assert.equal(await page.$eval('#add-content-keyword option:checked', (option) => option.textContent), 'АВТОНУМЕРАЦИЯ');
        await page.locator('#add-content-modal').getByRole('button', { name: 'Отмена' }).click();
    });

    test('the block takes the inserted text when it is applied', async () => {
        const { page } = editor;
        await openFromTree(page, 'Другой');
        await selectInContent(page, 0);
        await insert(page, 'РЕСУРС (Для регистра)');
        await openFromTree(page, 'Проба');
        await openFromTree(page, 'Другой');
        assert.equal(await page.inputValue('#edit-content'), 'РЕСУРС ИмяЗначение\n    ПОЛЕ Имя\n');
        assert.deepEqual(editor.watch.errors, []);
    });
});
