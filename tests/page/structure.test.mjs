// The content structure reader of the cards and the preview, read directly.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { parseStructure } from '../../web/script/structure.js';

const entry = (kind, name, type) => ({ kind, name, type });

describe('parseStructure', () => {
    const cases = [
        ['an empty content, whatever the type', '', 'ПРОЦЕДУРА', []],
        ['an absent content', undefined, 'ДОКУМЕНТ', []],
        ['a procedure is one code entry, keywords and all', 'ПОЛЕ А\nВЫЗВАТЬ Б()\n', 'ПРОЦЕДУРА',
         [entry('CODE', '', 'ПОЛЕ А\nВЫЗВАТЬ Б()\n')]],
        ['a template is one markup entry', '<p>ПОЛЕ</p>', 'ШАБЛОН', [entry('HTML', '', '<p>ПОЛЕ</p>')]],
        ['a reference field', 'ПОЛЕ НовыйРеквизит ВЫБОР Справочник', 'ДОКУМЕНТ',
         [entry('ПОЛЕ', 'НовыйРеквизит', 'ВЫБОР Справочник')]],
        ['a table part, its column, and a КОНЕЦ that gives nothing', 'ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\nКОЛОНКА Реквизит1\nКОНЕЦ',
         'ДОКУМЕНТ', [entry('ТАБЛИЧНАЯЧАСТЬ', 'ИмяТаблицы', '[ТАБЛИЦА]'), entry('КОЛОНКА', 'Реквизит1', 'СТРОКА/АВТО')]],
        ['in a menu each КОНЕЦ ends a group', 'ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\nКОЛОНКА Реквизит1\nКОНЕЦ', 'МЕНЮ',
         [entry('ТАБЛИЧНАЯЧАСТЬ', 'ИмяТаблицы', '[ТАБЛИЦА]'), entry('КОЛОНКА', 'Реквизит1', 'СТРОКА/АВТО'),
          entry('КОНЕЦ_ГРУППЫ', '', '')]],
        ['a keyword in lower case counts; one followed by a tab does not', 'поле Имя\nПОЛЕ\tИмя\n', 'ДОКУМЕНТ',
         [entry('ПОЛЕ', 'Имя', 'СТРОКА/АВТО')]],
        ['a keyword alone', 'ПОЛЕ\nГРУППА\n', 'ДОКУМЕНТ', [entry('ПОЛЕ', '', 'СТРОКА/АВТО'), entry('ГРУППА', '', 'СТРОКА')]],
        ['runs of white space in a type become one space; a whole rest keeps its spacing',
         'ПОЛЕ Сумма  ЧИСЛО \u00a0 15\nПОЛНОЕ_ИМЯ Иван   Петров\n', 'ПОЛЬЗОВАТЕЛЬ',
         [entry('ПОЛЕ', 'Сумма', 'ЧИСЛО 15'), entry('ПОЛНОЕ_ИМЯ', 'Иван   Петров', 'СТРОКА')]],
        ['comments and blank lines are passed over; a "#" after an element stays', '  # ПОЛЕ А\n\n\r\nПОЛЕ Б # примечание\r\n',
         'ДОКУМЕНТ', [entry('ПОЛЕ', 'Б', '# примечание')]],
        ['openers and other words give nothing; nesting is not followed',
         'ЛОГИКА\n  ПРИ СОЗДАНИИ\n    ВЫЗВАТЬ Пересчет()\n  КОНЕЦ\nКОНЕЦ_ЭНДПОИНТА\nАВТОНУМЕРАЦИЯ "x"\n', 'ДОКУМЕНТ',
         [entry('ВЫЗВАТЬ', 'Пересчет()', '')]],
        ['a movement: the register and the rest', 'ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма',
         'ДОКУМЕНТ', [entry('ДВИЖЕНИЕ', 'БухгалтерскиеПроводки', 'ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма')]],
        ['quotes mean nothing', 'КНОПКА "Провести и закрыть"\nПОЛЕ "Две части" СТРОКА\n', 'ДОКУМЕНТ',
         [entry('КНОПКА', '"Провести и закрыть"', ''), entry('ПОЛЕ', '"Две', 'части" СТРОКА')]],
    ];
    for (const [name, content, type, expected] of cases) {
        test(name, () => assert.deepEqual(parseStructure(content, type), expected));
    }

    test('every call gives new entries', () => {
        const first = parseStructure('ПОЛЕ А\n', 'ДОКУМЕНТ');
        first[0].name = 'изменено';
        assert.equal(parseStructure('ПОЛЕ А\n', 'ДОКУМЕНТ')[0].name, 'А');
    });
});
