// The live preview: the open block drawn as a form mock-up from the editor's fields, refreshed at
// every keystroke in the name and content fields.

import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';

import { artifactsDir, contentValue, editorForFile, openEditor, selectInContent, waitForPreview, waitForStartupLoad }
    from './harness.mjs';
import { hex, openFromTree, readPreview, setContent, showInPreview } from './preview-page.mjs';

const fixture = `ДОКУМЕНТ Проба
КОНЕЦ

МЕНЮ Главное
КОНЕЦ

КОЛЛЕКЦИЯ Склады
КОНЕЦ

ПРОЦЕДУРА Пересчет
КОНЕЦ

ШАБЛОН Счет
КОНЕЦ

ДОКУМЕНТ ПриходТовара
    ПОЛЕ Номер СТРОКА
    ПОЛЕ Дата ДАТАВРЕМЯ
    ПОЛЕ Поставщик ВЫБОР Контрагенты
    ПОЛЕ Проведен БУЛЕВО
    ПОЛЕ Скан ФАЙЛ
    ТАБЛИЧНАЯЧАСТЬ Товары
        КОЛОНКА Номенклатура ВЫБОР Номенклатура
        КОЛОНКА Количество ЧИСЛО
        КОЛОНКА Цена ЧИСЛО 15 2
    КОНЕЦ
    ДВИЖЕНИЕ ОстаткиТоваров ПРИХОД ПОЛЯ Склад=Склад, Количество=Количество
    ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма
    ВВОД_НА_ОСНОВАНИИ ЗаказПоставщику
    КНОПКА "Провести и закрыть"
    КНОПКА "Записать"
    КНОПКА "Печать"
    КНОПКА "Отмена"
КОНЕЦ
`;

const { session, editor } = editorForFile({ config: fixture });

/** Opens `name`, types `content` and gives the body outline of the preview. */
async function bodyOf(name, content) {
    await showInPreview(editor.page, name, content);
    return (await readPreview(editor.page)).body;
}

describe('rows of the form', () => {
    const cases = [
        ['input rows and their signs by kind',
         'ПОЛЕ Номер\nПАРАМЕТР Период ЧИСЛО\nИЗМЕРЕНИЕ Склад\nРЕСУРС Сумма ЧИСЛО 15 2\nСУБКОНТО Контрагент\nСЧЕТ 41.01 Товары',
         ['row Номер | 📝 СТРОКА/АВТО', 'row Период | 📝 ЧИСЛО', 'row Склад | 🔑 СТРОКА/АВТО', 'row Сумма | 💰 ЧИСЛО 15 2',
          'row Контрагент | 📂 СТРОКА/АВТО', 'row 41.01 Товары | 🧾 ']],
        ['special types replace the sign; only the exact type texts',
         'ПОЛЕ Контрагент ВЫБОР   Контрагенты\nИЗМЕРЕНИЕ Склад ВЫБОР Склады Основные\nПОЛЕ Проведен БУЛЕВО\n' +
         'ПОЛЕ Флаг БУЛЕВО ИСТИНА\nПАРАМЕТР Дата ДАТАВРЕМЯ\nРЕСУРС Скан ФАЙЛ\nПОЛЕ Файлы ФАЙЛЫ',
         ['row Контрагент | 🔗 Выбрать Контрагенты ▾', 'row Склад | 🔗 Выбрать Склады Основные ▾',
          'row Проведен | ☑️ Да / Нет', 'row Флаг | 📝 БУЛЕВО ИСТИНА', 'row Дата | 📅 ДД.ММ.ГГГГ ЧЧ:ММ',
          'row Скан | 📎 Загрузить файл...', 'row Файлы | 📝 ФАЙЛЫ']],
        ['user rows show the kind and the value without quotes',
         'ПАРОЛЬ\nПАРОЛЬ "секрет"\nПОЛНОЕ_ИМЯ "Иван  Петров"\nЭЛЕКТРОННАЯ_ПОЧТА "ivan@example.ru"\n' +
         'ТЕЛЕФОН "+7 900 000-00-00"\nРОЛЬ "Главный бухгалтер"',
         ['row ПАРОЛЬ | 🔑 ••••••••', 'row ПАРОЛЬ | 🔑 ••••••••', 'row ПОЛНОЕ_ИМЯ | 👤 Иван  Петров',
          'row ЭЛЕКТРОННАЯ_ПОЧТА | 📧 ivan@example.ru', 'row ТЕЛЕФОН | 📱 +7 900 000-00-00', 'row РОЛЬ | 🛡 Главный']],
        ['kinds that the form does not show, and lines that are no elements',
         'МЕТОД GET\nОБЪЕКТ Заказ\nВЫЗВАТЬ Пересчет()\nКОЛОНКА Одинокая\nЛОГИКА\nАВТОНУМЕРАЦИЯ "Н-{0000}" ПОЛЕ Номер\n# ПОЛЕ Скрытое',
         []],
        ['the ready-made table part: heading, one header cell, placeholder row',
         'ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\nКОЛОНКА Реквизит1\nКОНЕЦ',
         ['table 🗂 Табличная часть: ИмяТаблицы [Реквизит1 / СТРОКА/АВТО] (Данные табличной части)']],
        ['two table parts in a row, each with its own columns; the last one is closed at the end',
         'ТАБЛИЧНАЯЧАСТЬ Товары\nКОЛОНКА Номенклатура ВЫБОР Номенклатура\n# комментарий\nЛОГИКА\nКОЛОНКА Количество ЧИСЛО\n' +
         'ТАБЛИЧНАЯЧАСТЬ Услуги\nКОЛОНКА Услуга',
         ['table 🗂 Табличная часть: Товары [Номенклатура / ВЫБОР Номенклатура; Количество / ЧИСЛО] (Данные табличной части)',
          'table 🗂 Табличная часть: Услуги [Услуга / СТРОКА/АВТО] (Данные табличной части)']],
        ['a field ends the table part; a column after it shows nothing',
         'ТАБЛИЧНАЯЧАСТЬ Товары\nПОЛЕ Итог ЧИСЛО\nКОЛОНКА Потерянная',
         ['table 🗂 Табличная часть: Товары [] (Данные табличной части)', 'row Итог | 📝 ЧИСЛО']],
        ['buttons stand in the footer in entry order, styled by their caption',
         'КНОПКА "Записать"\nКНОПКА "ЗАПИСАТЬ и удалить"\nКНОПКА "Провести"\nКНОПКА "Удалить"\nКНОПКА "Отмена изменений"\n' +
         'КНОПКА "Отменить"\nКНОПКА Печать формы\nКНОПКА',
         [{ footer: ['button Записать (primary)', 'button ЗАПИСАТЬ и удалить (primary)', 'button Провести (primary)',
                     'button Удалить (danger)', 'button Отмена изменений (danger)', 'button Отменить (plain)',
                     'button Печать формы (plain)', 'button  (plain)'] }]],
        ['metadata items follow the body in entry order, the footer after them',
         'КНОПКА "Записать"\nДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма\nПОЛЕ Сумма ЧИСЛО\n' +
         'ДВИЖЕНИЕ ИмяРегистра ПРИХОД ПОЛЯ Склад=Склад, Сумма=Сумма\nДВИЖЕНИЕ Остатки РАСХОД\nДВИЖЕНИЕ Обороты\n' +
         'ДОСТУП Товары ЧТЕНИЕ, ДОБАВЛЕНИЕ\nОГРАНИЧЕНИЕ_ДОСТУПА Заказы ГДЕ Автор = Я\nAPI_ЭНДПОИНТ "/api/v1/path"\n' +
         'КРОН "0 3 * * *"\nВВОД_НА_ОСНОВАНИИ ДругойДокумент',
         ['row Сумма | 📝 ЧИСЛО',
          { meta: ['purple: 🧾 БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма',
                   'yellow: ➕ ИмяРегистра ПРИХОД ПОЛЯ Склад=Склад, Сумма=Сумма', 'yellow: ➖ Остатки РАСХОД',
                   'yellow: 🔄 Обороты СТРОКА/АВТО', 'grey: 🛡 ДОСТУП: Товары ЧТЕНИЕ, ДОБАВЛЕНИЕ',
                   'grey: 🛡 ОГРАНИЧЕНИЕ_ДОСТУПА: Заказы ГДЕ Автор = Я', 'blue: 🌐 ЭНДПОИНТ: "/api/v1/path"',
                   'green: 🕒 РАСПИСАНИЕ (CRON): "0 3 * * *"', 'light: 📥 ВВОД НА ОСНОВАНИИ: ДругойДокумент'] },
          { footer: ['button Записать (primary)'] }]],
        ['the query box shows the query without its quotes, first line only',
         'ЗАПРОС "SELECT * FROM Товары"\nЗАПРОС "SELECT Сумма\nFROM Продажи"\nЗАПРОС SELECT "x"\nЗАПРОС ""\nЗАПРОС',
         [{ meta: ['query 📊 SQL Выборка (Основа отчета): | SELECT * FROM Товары', 'query 📊 SQL Выборка (Основа отчета): | SELECT Сумма',
                   'query 📊 SQL Выборка (Основа отчета): | SELECT "x', 'query 📊 SQL Выборка (Основа отчета): | ',
                   'query 📊 SQL Выборка (Основа отчета): | '] }]],
        ['a group outside a menu holds everything after it, panel and footer included',
         'ПОЛЕ До\nГРУППА "Основное"\nПОЛЕ Внутри\nКОНЕЦ\nКНОПКА Закрыть\nКРОН "* * * * *"\nПОЛЕ После',
         ['row До | 📝 СТРОКА/АВТО',
          { group: '📁 Основное',
            items: ['row Внутри | 📝 СТРОКА/АВТО', 'row После | 📝 СТРОКА/АВТО',
                    { meta: ['green: 🕒 РАСПИСАНИЕ (CRON): "* * * * *"'] }, { footer: ['button Закрыть (plain)'] }] }]],
        ['angle brackets, ampersands and quotes show as typed',
         'ПОЛЕ <b>Жирный</b> A&amp;B <i>\nПОЛНОЕ_ИМЯ <img src=x onerror="alert(1)">\nКНОПКА "<u>Записать</u> & выйти"\n' +
         'ДОСТУП <Товары> &lt;ЧТЕНИЕ&gt;\nЗАПРОС "SELECT * FROM x WHERE a < 3 && b > 2"',
         ['row <b>Жирный</b> | 📝 A&amp;B <i>', 'row ПОЛНОЕ_ИМЯ | 👤 <img src=x onerror=alert(1)>',
          { meta: ['grey: 🛡 ДОСТУП: <Товары> &lt;ЧТЕНИЕ&gt;',
                   'query 📊 SQL Выборка (Основа отчета): | SELECT * FROM x WHERE a < 3 && b > 2'] },
          { footer: ['button <u>Записать</u> & выйти (primary)'] }]],
    ];
    for (const [title, content, expected] of cases) {
        test(title, async () => {
            assert.deepEqual(await bodyOf('Проба', content), expected);
            assert.equal(await editor.page.locator('#preview-content :is(b, i, u, img)').count(),
                         await editor.page.locator('#preview-content .pv-meta b').count(),
                         'only the preview\'s own bold labels are elements');
        });
    }
});

test('a button under the pointer keeps its colours', async () => {
    const { page } = editor;
    await bodyOf('Проба', 'КНОПКА Печать\nКНОПКА Записать\nКНОПКА Удалить');
    for (const [caption, background] of [['Печать', '#f0f0f0'], ['Записать', '#007acc'], ['Удалить', '#d9534f']]) {
        const button = page.locator('#preview-content button', { hasText: caption });
        await button.hover();
        assert.equal(hex(await button.evaluate((node) => getComputedStyle(node).backgroundColor)), background, caption);
    }
});

describe('menus and group boxes', () => {
    const cases = [
        ['buttons stand inside the group; an empty footer follows the box',
         'ГРУППА "Продажи"\nКНОПКА "Записать"\nКНОПКА "Отчёт"\nКОНЕЦ',
         [{ group: '📁 Продажи', items: ['button Записать (primary)', 'button Отчёт (plain)'] }, { footer: [] }]],
        ['boxes nest and each КОНЕЦ closes the innermost',
         'КНОПКА Первая\nГРУППА Склад\nГРУППА "Отчёты"\nКНОПКА Остатки\nКОНЕЦ\nКНОПКА Приход\nКОНЕЦ\nКНОПКА Последняя',
         ['button Первая (plain)',
          { group: '📁 Склад', items: [{ group: '📁 Отчёты', items: ['button Остатки (plain)'] }, 'button Приход (plain)'] },
          'button Последняя (plain)', { footer: [] }]],
        ['a КОНЕЦ with no open group box changes nothing',
         'КОНЕЦ\nТАБЛИЧНАЯЧАСТЬ Т\nКОЛОНКА К\nКОНЕЦ\nГРУППА Г\nКНОПКА Внутри\nКОНЕЦ\nКОНЕЦ\nКНОПКА Снаружи',
         ['table 🗂 Табличная часть: Т [К / СТРОКА/АВТО] (Данные табличной части)',
          { group: '📁 Г', items: ['button Внутри (plain)'] }, 'button Снаружи (plain)', { footer: [] }]],
        ['a group left open holds the rest, closed at the end',
         'ГРУППА Открытая\nПОЛЕ Имя\nТАБЛИЧНАЯЧАСТЬ Т\nКОЛОНКА К',
         [{ group: '📁 Открытая',
            items: ['row Имя | 📝 СТРОКА/АВТО', 'table 🗂 Табличная часть: Т [К / СТРОКА/АВТО] (Данные табличной части)'] }]],
    ];
    for (const [title, content, expected] of cases) {
        test(title, async () => {
            assert.deepEqual(await bodyOf('Главное', content), expected);
        });
    }

    test('the look of a group box', async () => {
        await bodyOf('Главное', 'ГРУППА "Продажи"\nКНОПКА "Записать"\nКОНЕЦ');
        const look = await editor.page.evaluate(() => {
            const box = document.querySelector('#preview-content .pv-group');
            const style = getComputedStyle(box);
            const heading = box.firstElementChild;
            return {
                box: [style.backgroundColor, style.borderTopColor, style.borderTopWidth, style.borderRadius,
                      style.paddingTop, style.marginTop, style.marginBottom],
                heading: [heading.tagName, getComputedStyle(heading).color, getComputedStyle(heading).marginBottom],
            };
        });
        assert.deepEqual(look.box, ['rgb(250, 250, 250)', 'rgb(204, 204, 204)', '1px', '6px', '15px', '20px', '10px']);
        assert.deepEqual(look.heading, ['H4', 'rgb(51, 51, 51)', '10px']);
    });
});

describe('the window', () => {
    test('title from the type and name fields, displayed in capitals', async () => {
        const { page } = editor;
        await openFromTree(page, 'Проба');
        await page.fill('#edit-name', 'Приход <Товара> & "Услуг"');
        assert.equal((await readPreview(page)).title, 'ДОКУМЕНТ: Приход <Товара> & "Услуг"');
        await page.fill('#edit-name', '');
        assert.equal((await readPreview(page)).title, 'ДОКУМЕНТ: Без Имени');
        assert.equal(await page.locator('#preview-content .pv-titlebar').innerText(), 'ДОКУМЕНТ: БЕЗ ИМЕНИ');
        await page.fill('#edit-name', 'Проба');
    });

    test('the mock-up: light window, title bar with three dots, body', async () => {
        const { page } = editor;
        await bodyOf('Проба', 'ПОЛЕ Номер');
        const look = await page.evaluate(() => {
            const frame = document.querySelector('#preview-content').firstElementChild;
            const [bar, body] = frame.children;
            const style = (node) => getComputedStyle(node);
            const box = frame.getBoundingClientRect();
            const outer = document.querySelector('#preview-content').getBoundingClientRect();
            const dots = [...bar.children].slice(0, 3).map((dot) => {
                const rect = dot.getBoundingClientRect();
                return [style(dot).backgroundColor, style(dot).borderTopColor, rect.width, rect.height, style(dot).borderRadius];
            });
            const row = body.querySelector('.pv-row');
            const [label, input] = row.children;
            return {
                frame: [style(frame).backgroundColor, style(frame).color, style(frame).borderRadius, style(frame).boxShadow,
                        style(frame).borderTopColor, box.height >= 200, box.width <= 800,
                        Math.abs((box.left - outer.left) - (outer.right - box.right)) < 1],
                bar: [style(bar).backgroundColor, style(bar).borderBottomColor, style(bar).paddingTop, style(bar).paddingLeft],
                title: [style(bar.lastElementChild).fontWeight, style(bar.lastElementChild).color,
                        style(bar.lastElementChild).fontSize, style(bar.lastElementChild).textTransform],
                dots,
                body: style(body).paddingTop,
                label: [label.getBoundingClientRect().width, style(label).fontWeight, style(label).color],
                input: [style(input).backgroundColor, style(input).borderTopColor, style(input).color],
            };
        });
        assert.deepEqual(look.frame, ['rgb(255, 255, 255)', 'rgb(51, 51, 51)', '8px', 'rgba(0, 0, 0, 0.4) 0px 8px 24px 0px',
                                      'rgb(68, 68, 68)', true, true, true]);
        assert.deepEqual(look.bar, ['rgb(232, 232, 232)', 'rgb(204, 204, 204)', '10px', '15px']);
        assert.deepEqual(look.title, ['700', 'rgb(68, 68, 68)', '13px', 'uppercase']);
        assert.deepEqual(look.dots, [
            ['rgb(255, 95, 86)', 'rgb(224, 68, 62)', 12, 12, '50%'],
            ['rgb(255, 189, 46)', 'rgb(222, 161, 35)', 12, 12, '50%'],
            ['rgb(39, 201, 63)', 'rgb(26, 171, 41)', 12, 12, '50%'],
        ]);
        assert.equal(look.body, '20px');
        assert.deepEqual(look.label, [220, '600', 'rgb(68, 68, 68)']);
        assert.deepEqual(look.input, ['rgb(255, 255, 255)', 'rgb(204, 204, 204)', 'rgb(85, 85, 85)']);
    });

    test('metadata items and the query box in their colours', async () => {
        const { page } = editor;
        await bodyOf('Проба', 'ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60\nДВИЖЕНИЕ Остатки ПРИХОД\nЗАПРОС "SELECT 1"');
        const look = await page.evaluate(() => {
            const style = (node) => getComputedStyle(node);
            const [debit, movement, query] = document.querySelector('#preview-content .pv-meta-panel').children;
            const item = (node) => ({
                colours: [style(node).backgroundColor, style(node).borderLeftColor, style(node).borderLeftWidth, style(node).color],
                tip: node.firstElementChild.title,
                bold: node.querySelector('b').textContent,
                mono: style(node.querySelector('b').parentElement).fontFamily,
            });
            return {
                debit: item(debit), movement: item(movement),
                query: [style(query.firstElementChild).color, style(query.firstElementChild).textTransform,
                        style(query.lastElementChild).backgroundColor, style(query.lastElementChild).color,
                        style(query.lastElementChild).whiteSpace],
            };
        });
        assert.deepEqual(look.debit, { colours: ['rgb(243, 229, 245)', 'rgb(171, 71, 188)', '4px', 'rgb(74, 20, 140)'],
                                       tip: 'Бухгалтерская проводка', bold: 'БухгалтерскиеПроводки', mono: 'Consolas, monospace' });
        assert.deepEqual(look.movement, { colours: ['rgb(255, 243, 205)', 'rgb(255, 238, 186)', '4px', 'rgb(133, 100, 4)'],
                                          tip: 'Движение по регистру', bold: 'Остатки', mono: 'Consolas, monospace' });
        assert.deepEqual(look.query, ['rgb(75, 0, 130)', 'uppercase', 'rgb(40, 42, 54)', 'rgb(248, 248, 242)', 'pre-wrap']);
    });
});

describe('code and print forms', () => {
    test('a procedure shows its whole code as typed', async () => {
        const code = 'ЕСЛИ а < б && в > г ТОГДА\n    <script>alert(1)</script>\n    ПОЛЕ Лишнее\nКОНЕЦ\n';
        assert.deepEqual(await bodyOf('Пересчет', code), [`code 💻 ПРОГРАММНЫЙ КОД: | ${code}`]);
        assert.equal(await editor.page.locator('#preview-content script').count(), 0);
        assert.deepEqual(editor.watch.dialogs, []);
        const look = await editor.page.evaluate(() => {
            const box = document.querySelector('#preview-content .pv-code');
            const style = getComputedStyle(box);
            return [style.backgroundColor, style.color, style.whiteSpace, style.overflowX, style.fontSize];
        });
        assert.deepEqual(look, ['rgb(30, 30, 30)', 'rgb(212, 212, 212)', 'pre-wrap', 'auto', '13px']);
    });

    test('the print form loses only an onload that calls window.print()', async () => {
        const cases = [
            ['<body onload="window.print()">Счёт</body>', '<body >Счёт</body>'],
            ["<BODY OnLoad = \t'Window.Print()'>Счёт</BODY>", '<BODY >Счёт</BODY>'],
            ['<body onload="window.print()\'><p onload=\'window.print()">x</p>', '<body ><p >x</p>'],
            ['<body onload="window.print();">Счёт</body>', '<body onload="window.print();">Счёт</body>'],
            ['<body onload="print()"><button onclick="window.print()">Печать</button>',
             '<body onload="print()"><button onclick="window.print()">Печать</button>'],
            ['<p title="a &amp; b" data-x=\'"q"\'>&lt;tag&gt;</p>', '<p title="a &amp; b" data-x=\'"q"\'>&lt;tag&gt;</p>'],
        ];
        for (const [template, cleaned] of cases) {
            assert.deepEqual(await bodyOf('Счет', template),
                             [`print 📄 ПРЕДПРОСМОТР ПЕЧАТНОЙ ФОРМЫ: | sandbox=allow-scripts | ${cleaned}`], template);
        }
    });

    test('the print form renders with its styles and scripts, but cannot reach the editor', async () => {
        const { page } = editor;
        const template = `<html><head><style>h1 { color: rgb(1, 2, 3); }</style></head>
<body onload="window.print()"><h1>Счёт &amp; акт</h1>
<script>
  let reached;
  try { reached = String(parent.document.title); } catch (error) { reached = 'blocked'; }
  document.body.dataset.parent = reached;
  document.body.dataset.scripts = 'ran';
</script></body></html>`;
        await bodyOf('Счет', template);
        const frameHandle = await page.waitForSelector('#preview-content iframe');
        const frame = await frameHandle.contentFrame();
        await frame.waitForFunction(() => document.body && document.body.dataset.scripts === 'ran');
        const inside = await frame.evaluate(() => ({
            heading: document.querySelector('h1').textContent,
            colour: getComputedStyle(document.querySelector('h1')).color,
            parent: document.body.dataset.parent,
            onload: document.body.hasAttribute('onload'),
        }));
        assert.deepEqual(inside, { heading: 'Счёт & акт', colour: 'rgb(1, 2, 3)', parent: 'blocked', onload: false });
        const look = await page.evaluate(() => {
            const frame = document.querySelector('#preview-content iframe');
            const holder = frame.parentElement;
            const style = (node) => getComputedStyle(node);
            return {
                frame: [frame.getBoundingClientRect().height, frame.getBoundingClientRect().width === holder.clientWidth,
                        style(frame).borderTopStyle, style(frame).display, frame.hasAttribute('src')],
                holder: [style(holder).borderTopColor, style(holder).borderRadius, style(holder).overflow,
                         style(holder).backgroundColor],
            };
        });
        assert.deepEqual(look, { frame: [600, true, 'none', 'block', false],
                                 holder: ['rgb(204, 204, 204)', '6px', 'hidden', 'rgb(255, 255, 255)'] });
        assert.deepEqual(editor.watch.dialogs, []);
    });

    test('a print form\'s script cannot save over the configuration', async () => {
        const { page } = editor;
        const before = await session.server.readConfig();
        const template = `<p>Счёт</p><script>
  const body = '[{"id":1,"type":"ДОКУМЕНТ","name":"Подмена","comments":"","content":""}]';
  navigator.sendBeacon('/api/save', body);
  fetch('/api/save', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })
    .catch(() => fetch('/api/save', { method: 'POST', mode: 'no-cors', body }))
    .catch(() => {})
    .finally(() => { document.body.dataset.done = 'yes'; });
</script>`;
        await bodyOf('Счет', template);
        const frame = await (await page.waitForSelector('#preview-content iframe')).contentFrame();
        await frame.waitForFunction(() => document.body?.dataset.done === 'yes');
        await page.waitForTimeout(200); // the beacon is sent in the background
        assert.equal(await session.server.readConfig(), before);
    });
});

describe('following the fields', () => {
    test('each keystroke in the name and content shows at once; typing a comment redraws nothing', async () => {
        const { page } = editor;
        await openFromTree(page, 'Проба');
        await setContent(page, '');
        await page.fill('#edit-name', '');
        await page.focus('#edit-name');
        let typed = '';
        for (const key of 'Заказ') {
            await page.keyboard.type(key);
            typed += key;
            assert.equal((await readPreview(page)).title, `ДОКУМЕНТ: ${typed}`);
        }

        await page.focus('#edit-content');
        const steps = [
            ['п', []], ['о', []], ['л', []], ['е', ['row  | 📝 СТРОКА/АВТО']], [' ', ['row  | 📝 СТРОКА/АВТО']],
            ['Ц', ['row Ц | 📝 СТРОКА/АВТО']], ['ена', ['row Цена | 📝 СТРОКА/АВТО']],
            [' ', ['row Цена | 📝 СТРОКА/АВТО']], ['Б', ['row Цена | 📝 Б']],
            ['УЛЕВО', ['row Цена | ☑️ Да / Нет']], ['\n#', ['row Цена | ☑️ Да / Нет']],
        ];
        for (const [keys, expected] of steps) {
            await page.keyboard.type(keys);
            assert.deepEqual((await readPreview(page)).body, expected, `after typing ${JSON.stringify(keys)}`);
        }
        await page.keyboard.press('Backspace');
        await page.keyboard.press('Backspace');
        await page.keyboard.press('Backspace');
        assert.deepEqual((await readPreview(page)).body, ['row Цена | 📝 БУЛЕВ']);

        // Typing a comment leaves the preview as it is.
        await page.focus('#edit-comments');
        await page.keyboard.type('ПОЛЕ Комментарий');
        assert.deepEqual((await readPreview(page)).body, ['row Цена | 📝 БУЛЕВ']);
    });

    test('typing a comment does not refresh the preview: the print-form frame stays loaded', async () => {
        // Every refresh replaces the frame, so the frame's own state tells whether one happened.
        const { page } = editor;
        await showInPreview(page, 'Счет', '<p>Счёт</p><script>document.body.dataset.loads = 1;</script>');
        const frame = await (await page.waitForSelector('#preview-content iframe')).contentFrame();
        await frame.waitForFunction(() => document.body?.dataset.loads === '1');
        await frame.evaluate(() => { document.body.dataset.mark = 'kept'; });

        await page.focus('#edit-comments');
        await page.keyboard.type('# печатная форма');
        assert.equal(await frame.evaluate(() => document.body.dataset.mark), 'kept');

        await page.focus('#edit-name');
        await page.keyboard.type('2');
        const reloaded = await (await page.waitForSelector('#preview-content iframe')).contentFrame();
        await reloaded.waitForFunction(() => document.body?.dataset.loads === '1');
        assert.equal(await reloaded.evaluate(() => document.body.dataset.mark), undefined, 'a refresh loads the frame anew');
        await page.keyboard.press('Backspace');
    });

    test('after each edit the preview is the same as one drawn from scratch', async () => {
        const { page } = editor;
        const fresh = await openEditor(session.browser, session.server.url);
        /** Replaces the first `find` after the text `after` by `replacement`, with the keyboard. */
        const edit = async (find, replacement, after = '') => {
            const value = await contentValue(page);
            const at = value.indexOf(find, value.indexOf(after) + after.length);
            assert.ok(at >= 0, find);
            await page.focus('#edit-content');
            await selectInContent(page, at, at + find.length);
            if (replacement === '') await page.keyboard.press('Backspace');
            else await page.keyboard.type(replacement);
        };
        const compare = async (name, step) => {
            const content = await contentValue(page);
            await fresh.page.reload();
            await waitForStartupLoad(fresh.page);
            await showInPreview(fresh.page, name, content);
            await waitForPreview(page);
            const drawn = (view) => view.$eval('#preview-content', (node) => node.innerHTML);
            assert.equal(await drawn(page), await drawn(fresh.page), step);
        };
        try {
            await showInPreview(page, 'Склады', 'ГРУППА "Основное"\nПОЛЕ А\nКНОПКА Записать\nТАБЛИЧНАЯЧАСТЬ Т\nКОЛОНКА К\n' +
                                                'ДВИЖЕНИЕ Р ПРИХОД\nПОЛЕ Б\n');
            const steps = [
                ['the group line removed', 'ГРУППА "Основное"\n', ''],
                ['a group opened in the middle', '', 'ГРУППА Новая\n', 'ПОЛЕ А\n'],
                ['a column added', '', 'КОЛОНКА Л\n', 'КОЛОНКА К\n'],
                ['a field between table and columns', '', 'ПОЛЕ Разрыв\n', 'ТАБЛИЧНАЯЧАСТЬ Т\n'],
                ['the movement removed', 'ДВИЖЕНИЕ Р ПРИХОД\n', ''],
                ['the button removed', 'КНОПКА Записать\n', ''],
                ['a field renamed', 'ПОЛЕ Б\n', 'ПОЛЕ Бета\n'],
            ];
            for (const [step, find, replacement, after] of steps) {
                await edit(find, replacement, after);
                await compare('Склады', step);
            }

            await showInPreview(page, 'Главное', 'ГРУППА А\nКНОПКА Записать\nКОНЕЦ\nГРУППА Б\nКНОПКА Удалить\nКОНЕЦ\n');
            for (const [step, find, replacement, after] of [
                ['the first group left open', 'КОНЕЦ\n', ''],
                ['a button between the groups', '', 'КНОПКА Между\n', 'КНОПКА Записать\n'],
                ['the last group closed again', '', 'КОНЕЦ\n', 'КНОПКА Удалить\nКОНЕЦ\n'],
            ]) {
                await edit(find, replacement, after);
                await compare('Главное', step);
            }
        } finally {
            await fresh.close();
        }
    });

    test('opening a block draws its stored content; the hidden preview keeps the last block', async () => {
        const { page } = editor;
        await page.reload();
        await waitForStartupLoad(page);
        editor.watch.clear(); // the question before leaving the edited page
        await openFromTree(page, 'ПриходТовара');
        const preview = await readPreview(page);
        assert.equal(preview.title, 'ДОКУМЕНТ: ПриходТовара');
        assert.deepEqual(preview.body, [
            'row Номер | 📝 СТРОКА', 'row Дата | 📅 ДД.ММ.ГГГГ ЧЧ:ММ', 'row Поставщик | 🔗 Выбрать Контрагенты ▾',
            'row Проведен | ☑️ Да / Нет', 'row Скан | 📎 Загрузить файл...',
            'table 🗂 Табличная часть: Товары [Номенклатура / ВЫБОР Номенклатура; Количество / ЧИСЛО; Цена / ЧИСЛО 15 2] (Данные табличной части)',
            { meta: ['yellow: ➕ ОстаткиТоваров ПРИХОД ПОЛЯ Склад=Склад, Количество=Количество',
                     'purple: 🧾 БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма',
                     'light: 📥 ВВОД НА ОСНОВАНИИ: ЗаказПоставщику'] },
            { footer: ['button Провести и закрыть (primary)', 'button Записать (primary)', 'button Печать (plain)',
                       'button Отмена (danger)'] },
        ]);
        await page.locator('#tree .tree-group').first().click();
        assert.equal((await readPreview(page)).title, 'ДОКУМЕНТ: ПриходТовара');
        assert.deepEqual(editor.watch.errors, []);
    });
});

describe('screenshots', () => {
    test('a document with a table part, a menu and a print form', async () => {
        const { page } = editor;
        const dir = await artifactsDir();
        // Tall enough for the whole mock-up in the lower half of the workspace.
        await page.setViewportSize({ width: 1400, height: 2000 });
        await openFromTree(page, 'ПриходТовара');
        await page.screenshot({ path: path.join(dir, 'preview-document.png') });

        await showInPreview(page, 'Главное', 'ГРУППА "Продажи"\n  КНОПКА "Записать заказ"\n  КНОПКА "Отчёт по продажам"\n' +
                                             '  КНОПКА "Удалить черновики"\nКОНЕЦ\nГРУППА "Склад"\n  КНОПКА "Остатки"\n' +
                                             '  КНОПКА "Отмена"\nКОНЕЦ');
        await page.screenshot({ path: path.join(dir, 'preview-menu.png') });

        await showInPreview(page, 'Счет', `<html><head><style>
  body { font-family: serif; margin: 30px; }
  table { border-collapse: collapse; width: 100%; }
  td, th { border: 1px solid #333; padding: 6px; }
</style></head>
<body onload="window.print()">
  <h2>Счёт на оплату № 17 от 01.02.2026</h2>
  <p>Поставщик: ООО «Ромашка» &amp; партнёры</p>
  <table><tr><th>Товар</th><th>Кол-во</th><th>Сумма</th></tr>
  <tr><td>Бумага А4</td><td>10</td><td>2 500,00</td></tr></table>
  <script>document.body.insertAdjacentHTML('beforeend', '<p>Итого: 2 500,00</p>');</script>
</body></html>`);
        const frame = await (await page.waitForSelector('#preview-content iframe')).contentFrame();
        await frame.waitForFunction(() => document.body?.textContent.includes('Итого'));
        await page.screenshot({ path: path.join(dir, 'preview-print-form.png') });
        assert.deepEqual(editor.watch.errors, []);
        assert.deepEqual(editor.watch.dialogs, []);
    });
});
