// The category view: a click on a group title shows one card per block of the group, with a row
// for each element that the block's content defines. Contents are typed into the editor and
// shown by clicking the group title, which applies them first, as a user would do it.

import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';

import { artifactsDir, editorForFile, shownViews, treeItem, waitForStartupLoad } from './harness.mjs';
import { hex, openFromTree, openGroup, readCard, readCards, setContent } from './preview-page.mjs';

const fixture = `# Склад
ДОКУМЕНТ Проба
КОНЕЦ

ДОКУМЕНТ ПриходТовара
    ПОЛЕ Поставщик ВЫБОР Контрагенты
    ПОЛЕ Дата ДАТАВРЕМЯ
    ТАБЛИЧНАЯЧАСТЬ Товары
        КОЛОНКА Номенклатура ВЫБОР Номенклатура
        КОЛОНКА Количество ЧИСЛО
    КОНЕЦ
    ДВИЖЕНИЕ ОстаткиТоваров ПРИХОД ПОЛЯ Склад=Склад
    ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма
    КНОПКА "Провести"
КОНЕЦ

КОЛЛЕКЦИЯ Номенклатура
    ПОЛЕ Артикул СТРОКА
КОНЕЦ

ДОКУМЕНТ <i>Курсив</i> & Co
КОНЕЦ

МЕНЮ
КОНЕЦ

ПРОЦЕДУРА Пересчет
    ПОЛЕ Итог ЧИСЛО
    ВЫЗВАТЬ Пересчитать()
КОНЕЦ

ПРОЦЕДУРА Пустая
КОНЕЦ

ШАБЛОН Счет
<h1>Счёт</h1>
КОНЕЦ

ОТЧЁТ Продажи
    ЗАПРОС "SELECT * FROM Продажи"
    ПАРАМЕТР Период ДАТАВРЕМЯ
КОНЕЦ

ЦИКЛ Чужой
    ПОЛЕ Х
КОНЕЦ
`;

const stringColour = '#4ec9b0';

const { editor } = editorForFile({ config: fixture });

/**
 * Types `content` into the block listed in the tree as `name`, opens its group and gives the rows
 * of that block's card (titled `title`).
 */
async function rowsOf(name, content, caption = 'Документы', title = name) {
    const { page } = editor;
    await openFromTree(page, name);
    await setContent(page, content);
    await openGroup(page, caption);
    return (await readCard(page, title)).body;
}

describe('reading content lines into card rows', () => {
    const cases = [
        ['a keyword in lower case counts', 'поле Имя СТРОКА\nТаБлИчНаЯчАсТь Товары',
         ['ПОЛЕ | Имя | СТРОКА@' + stringColour, 'ТАБЛИЧНАЯЧАСТЬ | Товары | [ТАБЛИЦА]@#c586c0']],
        ['a tab after the keyword makes the line unknown', 'ПОЛЕ\tИмя СТРОКА',
         ['Нет реквизитов / программный код']],
        ['a keyword alone: empty name, default type', 'ПОЛЕ\n  ПАРОЛЬ  \nКОЛОНКА',
         ['ПОЛЕ |  | СТРОКА/АВТО@' + stringColour, 'ПАРОЛЬ |  | СТРОКА@' + stringColour,
          'КОЛОНКА |  | СТРОКА/АВТО@' + stringColour]],
        ['white-space runs in a split kind become single spaces',
         '   ПОЛЕ   Цена \t ЧИСЛО\u00a0\u00a015     2   ',
         ['ПОЛЕ | Цена | ЧИСЛО 15 2@' + stringColour]],
        ['other white space separates words; a byte-order mark is no white space',
         '\ufeffПОЛЕ Скрытое\nПОЛЕ Имя\u3000ЧИСЛО\u2003 15\u00a0\nПОЛЕ\u200bЗапись',
         ['ПОЛЕ | Имя | ЧИСЛО 15@' + stringColour]],
        ['a whole-rest kind keeps its inner spacing', 'ПОЛНОЕ_ИМЯ    "Иван   Петров"   ',
         ['ПОЛНОЕ_ИМЯ | "Иван   Петров" | СТРОКА@' + stringColour]],
        ['comments are skipped, also indented; a "#" after an element stays',
         '# ПОЛЕ Скрытое\n    # ПОЛЕ ТожеСкрытое\n\n   \nПОЛЕ Имя # примечание',
         ['ПОЛЕ | Имя | # примечание@' + stringColour]],
        ['quotes mean nothing: a quoted name with a space is cut', 'ПОЛЕ "Полное имя" СТРОКА',
         ['ПОЛЕ | "Полное | имя" СТРОКА@' + stringColour]],
        ['lines whose first word is no element keyword give nothing',
         'ЛОГИКА\nПРИ СОЗДАНИИ\nЕСЛИ А\nПОПЫТКА\nЦИКЛ\nАВТОНУМЕРАЦИЯ "Н-{0000}" ПОЛЕ Номер\nКОНЕЦ\nКОНЕЦ_ЭНДПОИНТА\nПОЛЕ;\nПОЛЕ\u200bИмя',
         ['Нет реквизитов / программный код']],
        ['a keyword line inside a logic section counts', 'ЛОГИКА\n  ПРИ СОЗДАНИИ\n    ВЫЗВАТЬ Пересчет()\n  КОНЕЦ\nКОНЕЦ',
         ['ВЫЗВАТЬ | Пересчет() | @' + stringColour]],
        ['ВЫБОР makes a link badge, whatever the kind',
         'ПОЛЕ НовыйРеквизит ВЫБОР Справочник\nРЕСУРС Склад ВЫБОР   Склады  Основные\nПОЛЕ Пусто ВЫБОР',
         ['ПОЛЕ | НовыйРеквизит | [🔗 Справочник]@#065f46', 'РЕСУРС | Склад | [🔗 Склады Основные]@#065f46',
          'ПОЛЕ | Пусто | [🔗 ]@#065f46']],
        ['movements by their type',
         'ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма\nДВИЖЕНИЕ Проводки ДЕБЕТ 41 КРЕДИТ\n' +
         'ДВИЖЕНИЕ Проводки ДЕБЕТ\nДВИЖЕНИЕ Остатки ПРИХОД ПОЛЯ Склад=Склад\nДВИЖЕНИЕ Остатки РАСХОД\n' +
         'ДВИЖЕНИЕ Обороты ОБОРОТ ПОЛЯ Сумма\nДВИЖЕНИЕ Остатки',
         ['ДВИЖЕНИЕ | БухгалтерскиеПроводки | [🧾 Дт 41 Кт 60]@#5c2d91',
          'ДВИЖЕНИЕ | Проводки | [🧾 Проводка]@#5c2d91', 'ДВИЖЕНИЕ | Проводки | [🧾 Проводка]@#5c2d91',
          'ДВИЖЕНИЕ | Остатки | [➕ ПРИХОД]@#065f46', 'ДВИЖЕНИЕ | Остатки | [➖ РАСХОД]@#8b0000',
          'ДВИЖЕНИЕ | Обороты | [🔄 ОБОРОТ]@#d97706', 'ДВИЖЕНИЕ | Остатки | [🔄 СТРОКА/АВТО]@#d97706']],
        ['the query itself stays off the card', 'ЗАПРОС "SELECT * FROM Товары WHERE Цена > 10"',
         ['ЗАПРОС | SQL Выборка | [SQL]@#4b0082']],
        ['route, button, access, schedule and folder',
         'API_ЭНДПОИНТ "/api/v1/path"\nМЕТОД GET\nОБЪЕКТ Заказ\nКНОПКА "Записать и закрыть"\n' +
         'ДОСТУП Товары ЧТЕНИЕ,   ДОБАВЛЕНИЕ\nКРОН "0 3 * * *"\nГРУППА "Основное"',
         ['API_ЭНДПОИНТ | "/api/v1/path" | [🌐 API]@#005f9e', 'МЕТОД | GET | @' + stringColour,
          'ОБЪЕКТ | Заказ | @' + stringColour, 'КНОПКА | "Записать и закрыть" | [🖱 Клик]@#555555',
          'ДОСТУП | Товары | ЧТЕНИЕ, ДОБАВЛЕНИЕ@#dcdcaa', 'КРОН | "0 3 * * *" | [🕒 Расписание]@#d7ba7d/#000000',
          'ГРУППА | "Основное" | [📁 Папка]@#dcdcaa/#000000']],
        ['the other kinds with their names and types',
         'ИЗМЕРЕНИЕ Склад\nСУБКОНТО Контрагент ВИД Контрагенты\nСЧЕТ 41.01 Товары на складах\n' +
         'ПАРАМЕТР Период ДАТАВРЕМЯ\nОГРАНИЧЕНИЕ_ДОСТУПА Заказы ГДЕ Автор = ТекущийПользователь\n' +
         'ВВОД_НА_ОСНОВАНИИ ЗаказПоставщику\nЭЛЕКТРОННАЯ_ПОЧТА "a@b.ru"\nТЕЛЕФОН +7 900 000-00-00\nРОЛЬ Бухгалтер Главный',
         ['ИЗМЕРЕНИЕ | Склад | СТРОКА/АВТО@' + stringColour, 'СУБКОНТО | Контрагент | ВИД Контрагенты@' + stringColour,
          'СЧЕТ | 41.01 Товары на складах | @' + stringColour, 'ПАРАМЕТР | Период | ДАТАВРЕМЯ@' + stringColour,
          'ОГРАНИЧЕНИЕ_ДОСТУПА | Заказы ГДЕ Автор = ТекущийПользователь | @' + stringColour,
          'ВВОД_НА_ОСНОВАНИИ | ЗаказПоставщику | @' + stringColour,
          'ЭЛЕКТРОННАЯ_ПОЧТА | "a@b.ru" | СТРОКА@' + stringColour, 'ТЕЛЕФОН | +7 900 000-00-00 | СТРОКА@' + stringColour,
          'РОЛЬ | Бухгалтер | Главный@' + stringColour]],
        ['angle brackets, ampersands and quotes show as typed', 'ПОЛЕ <b>Жирный</b> A&amp;B "x" \'y\'',
         ['ПОЛЕ | <b>Жирный</b> | A&amp;B "x" \'y\'@' + stringColour]],
        ['the ready-made table part in a document: the КОНЕЦ gives nothing',
         'ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\nКОЛОНКА Реквизит1\nКОНЕЦ',
         ['ТАБЛИЧНАЯЧАСТЬ | ИмяТаблицы | [ТАБЛИЦА]@#c586c0', 'КОЛОНКА | Реквизит1 | СТРОКА/АВТО@' + stringColour]],
    ];
    for (const [title, content, expected] of cases) {
        test(title, async () => {
            assert.deepEqual(await rowsOf('Проба', content), expected);
        });
    }

    test('long runs of spaces inside lines are read in one pass', { timeout: 30000 }, async () => {
        const spaces = ' '.repeat(100000);
        assert.deepEqual(await rowsOf('Проба', `ПОЛЕ Имя${spaces}ЧИСЛО${spaces}15\n${spaces}# конец\nПОЛНОЕ_ИМЯ А${spaces}Б`),
                         ['ПОЛЕ | Имя | ЧИСЛО 15@' + stringColour, `ПОЛНОЕ_ИМЯ | А${spaces}Б | СТРОКА@` + stringColour]);
    });

    test('in a menu block a bare КОНЕЦ (any letter case) ends a group; other closers do not', async () => {
        const rows = await rowsOf('<Без имени>', 'ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\nКОЛОНКА Реквизит1\nКОНЕЦ\n' +
                                  'ГРУППА Продажи\nКНОПКА Отчёт\nконец\nКОНЕЦ_ЭНДПОИНТА\nКОНЕЦ;', 'Интерфейс', 'МЕНЮ');
        assert.deepEqual(rows, [
            'ТАБЛИЧНАЯЧАСТЬ | ИмяТаблицы | [ТАБЛИЦА]@#c586c0', 'КОЛОНКА | Реквизит1 | СТРОКА/АВТО@' + stringColour,
            'КОНЕЦ_ГРУППЫ |  | @' + stringColour, 'ГРУППА | Продажи | [📁 Папка]@#dcdcaa/#000000',
            'КНОПКА | Отчёт | [🖱 Клик]@#555555', 'КОНЕЦ_ГРУППЫ |  | @' + stringColour,
        ]);
    });
});

describe('cards of a group', () => {
    test('one card per block of the group, in list order, each with its title and rows', async () => {
        const { page } = editor;
        await page.reload();
        await waitForStartupLoad(page);
        await openGroup(page, 'Документы');
        assert.deepEqual(await shownViews(page), ['category-view']);
        assert.equal(await page.textContent('#category-title'), 'Раздел: Документы');
        const cards = await readCards(page);
        assert.deepEqual(cards.map((card) => card.title), ['Проба', 'ПриходТовара', '<i>Курсив</i> & Co']);
        for (const card of cards) assert.equal(card.tip, 'Кликните для перехода в редактор объекта');
        assert.deepEqual(cards[0].body, ['Нет реквизитов / программный код']);
        assert.deepEqual(cards[1].body, [
            'ПОЛЕ | Поставщик | [🔗 Контрагенты]@#065f46',
            'ПОЛЕ | Дата | ДАТАВРЕМЯ@' + stringColour,
            'ТАБЛИЧНАЯЧАСТЬ | Товары | [ТАБЛИЦА]@#c586c0',
            'КОЛОНКА | Номенклатура | [🔗 Номенклатура]@#065f46',
            'КОЛОНКА | Количество | ЧИСЛО@' + stringColour,
            'ДВИЖЕНИЕ | ОстаткиТоваров | [➕ ПРИХОД]@#065f46',
            'ДВИЖЕНИЕ | БухгалтерскиеПроводки | [🧾 Дт 41 Кт 60]@#5c2d91',
            'КНОПКА | "Провести" | [🖱 Клик]@#555555',
        ]);
        assert.equal(await page.locator('#category-content i').count(), 0, 'a name is never read as markup');

        await openGroup(page, 'Отчеты');
        assert.equal(await page.textContent('#category-title'), 'Раздел: Отчеты');
        assert.deepEqual(await readCards(page), [{
            title: 'Продажи', tip: 'Кликните для перехода в редактор объекта',
            body: ['ЗАПРОС | SQL Выборка | [SQL]@#4b0082', 'ПАРАМЕТР | Период | ДАТАВРЕМЯ@' + stringColour],
        }]);

        // A block type outside the caption table is its own group; a nameless block shows its type.
        await openGroup(page, 'ЦИКЛ');
        assert.deepEqual((await readCards(page)).map((card) => card.title), ['Чужой']);
        await openGroup(page, 'Интерфейс');
        assert.deepEqual(await readCards(page), [{
            title: 'МЕНЮ', tip: 'Кликните для перехода в редактор объекта', body: ['Нет реквизитов / программный код'],
        }]);
    });

    test('the look of a row: kind, name cut with an ellipsis and its full text as tooltip', async () => {
        const { page } = editor;
        const longName = 'ОченьДлинноеИмяРеквизитаКотороеНеПомещается';
        await rowsOf('Проба', `ПОЛЕ ${longName} ЧИСЛО\nПОЛЕ`);
        const look = await page.evaluate(() => {
            const card = [...document.querySelectorAll('.entity-card')]
                .find((each) => each.querySelector('.entity-title').textContent === 'Проба');
            const [first, second] = card.querySelectorAll('.field-row');
            const [kind, name] = first.children;
            const style = (node) => getComputedStyle(node);
            return {
                kindWidth: kind.getBoundingClientRect().width,
                kindColour: style(kind).color,
                nameWidth: name.getBoundingClientRect().width,
                nameCut: name.scrollWidth > name.clientWidth,
                nameEllipsis: style(name).textOverflow,
                nameWraps: style(name).whiteSpace,
                nameTip: name.title,
                emptyNameTip: second.children[1].hasAttribute('title'),
            };
        });
        assert.equal(look.kindWidth, 135);
        assert.equal(hex(look.kindColour), '#569cd6');
        assert.ok(look.nameWidth <= 130, `name cell ${look.nameWidth} px wide`);
        assert.equal(look.nameCut, true);
        assert.equal(look.nameEllipsis, 'ellipsis');
        assert.equal(look.nameWraps, 'nowrap');
        assert.equal(look.nameTip, longName);
        assert.equal(look.emptyNameTip, false);
    });

    test('code and print-form cards show a snippet of 150 UTF-16 units, then "..."', async () => {
        const { page } = editor;
        // 75 emoji are 150 UTF-16 units: shown whole; one more unit adds the ellipsis.
        const exact = '😀'.repeat(74) + '\n\n';
        const cases = [
            ['Пересчет', exact, exact],
            ['Пересчет', exact + 'x', exact + '...'],
            ['Пересчет', 'ПОЛЕ Итог <ЧИСЛО> & "x"\n  ВЫЗВАТЬ   Пересчитать()\n', 'ПОЛЕ Итог <ЧИСЛО> & "x"\n  ВЫЗВАТЬ   Пересчитать()\n'],
            ['Счет', '<html><body>' + 'ы'.repeat(150), '<html><body>' + 'ы'.repeat(138) + '...'],
        ];
        for (const [name, content, shown] of cases) {
            const caption = name === 'Счет' ? 'Печатные формы' : 'Процедуры (Код)';
            assert.deepEqual(await rowsOf(name, content, caption), [shown], `${name}: ${JSON.stringify(content)}`);
        }
        assert.equal(await page.locator('#category-content .entity-card html, #category-content .entity-card body').count(), 0);

        const look = await page.evaluate(() => {
            const snippet = document.querySelector('.entity-card > .entity-title + *');
            const style = getComputedStyle(snippet);
            return {
                background: style.backgroundColor, colour: style.color, font: style.fontFamily,
                size: style.fontSize, maxHeight: style.maxHeight, overflow: style.overflowY,
                space: style.whiteSpace, border: style.borderTopColor + ' ' + style.borderTopWidth,
                height: snippet.getBoundingClientRect().height,
            };
        });
        assert.equal(hex(look.background), '#1e1e1e');
        assert.equal(hex(look.colour), '#d4d4d4');
        assert.match(look.font, /^Consolas, monospace$/);
        assert.deepEqual([look.size, look.maxHeight, look.overflow, look.space], ['11px', '100px', 'hidden', 'pre-wrap']);
        assert.equal(look.border, 'rgb(68, 68, 68) 1px');
        assert.ok(look.height <= 100);
    });

    test('a code block without content shows the empty note in grey', async () => {
        const { page } = editor;
        await openGroup(page, 'Процедуры (Код)');
        const card = await readCard(page, 'Пустая');
        assert.deepEqual(card.body, ['Нет реквизитов / программный код']);
        const look = await page.evaluate(() => {
            const note = [...document.querySelectorAll('.entity-card')].at(-1).lastElementChild;
            return [getComputedStyle(note).color, getComputedStyle(note).fontSize];
        });
        assert.deepEqual([hex(look[0]), look[1]], ['#888888', '12px']);
    });

    test('clicking a group title applies the open block and closes it', async () => {
        const { page } = editor;
        await openFromTree(page, 'Номенклатура');
        await setContent(page, 'ПОЛЕ Артикул СТРОКА\nПОЛЕ Штрихкод СТРОКА');
        await page.fill('#edit-name', 'Товары');
        await openGroup(page, 'Справочники');
        // Others name Номенклатура: the rename is asked about first, and the answer applies it.
        await page.click('#rename-only');
        assert.deepEqual(await shownViews(page), ['category-view']);
        assert.equal(await page.locator('#tree .tree-item.active').count(), 0, 'no tree entry stays highlighted');
        assert.equal(await treeItem(page, 'Товары').count(), 1, 'the tree shows the applied name');
        assert.deepEqual((await readCard(page, 'Товары')).body,
                         ['ПОЛЕ | Артикул | СТРОКА@' + stringColour, 'ПОЛЕ | Штрихкод | СТРОКА@' + stringColour]);
    });

    test('a card title opens its block, code cards included', async () => {
        const { page } = editor;
        for (const [caption, title] of [['Процедуры (Код)', 'Пересчет'], ['Документы', 'ПриходТовара'], ['Интерфейс', 'МЕНЮ']]) {
            await openGroup(page, caption);
            await page.locator('#category-content .entity-title', { hasText: title }).click();
            assert.deepEqual(await shownViews(page), ['workspace-area']);
            assert.equal(await page.inputValue('#edit-name'), title === 'МЕНЮ' ? '' : title);
            assert.equal(await page.locator('#tree .tree-item.active').count(), 1);
        }
    });

    test('screenshot of the category view', async () => {
        const { page } = editor;
        await openFromTree(page, 'Проба');
        await setContent(page, 'ПОЛЕ Номер СТРОКА\nПОЛЕ Контрагент ВЫБОР Контрагенты\nПОЛЕ Сумма ЧИСЛО 15 2\n' +
                               'ЗАПРОС "SELECT 1"\nДОСТУП Проба ЧТЕНИЕ\nКРОН "0 * * * *"\nГРУППА Основное\n' +
                               'API_ЭНДПОИНТ "/api/v1/proba"\nДВИЖЕНИЕ Остатки РАСХОД\nДВИЖЕНИЕ Обороты');
        await openGroup(page, 'Документы');
        await page.screenshot({ path: path.join(await artifactsDir(), 'category-view.png') });
        await openGroup(page, 'Процедуры (Код)');
        await page.screenshot({ path: path.join(await artifactsDir(), 'category-view-code.png') });
        assert.deepEqual(editor.watch.errors, []);
    });
});
