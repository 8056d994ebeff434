// The table of reference forms: each row read from a line of the block type it holds in (and not
// from one where it does not), with the types it may name; the place a reference is expected at a
// caret; the references of a structure entry; and the content scan of the checks, which must find
// what the line reader finds on every line.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { lineAtOffset, referencesOf } from '../../web/script/checks-scan.js';
import { entryReferences, formHoldsIn, referableTypes, referenceChecked, referenceForms, referencesInLine,
    referenceSlotAt, referenceWord } from '../../web/script/reference-forms.js';
import { parseStructure } from '../../web/script/structure.js';

const named = (line, blockType) => referencesInLine(line, blockType).map((found) =>
    [referenceForms[found.kind].form, found.name, line.slice(found.wordStart, found.end)]);

// Each form: [block type, line, the name read, the word shown as a link], then a line or a block
// type where the form does not hold, and the types it may name.
const rows = {
    'ПОЛЕ Имя ВЫБОР Объект': {
        reads: ['ДОКУМЕНТ', '    поле Покупатель ВЫБОР Контрагенты', 'Контрагенты', 'Контрагенты'],
        not: [['ДОКУМЕНТ', 'ПОЛЕ Покупатель СТРОКА'], ['ПРОЦЕДУРА', 'ПОЛЕ Покупатель ВЫБОР Контрагенты'],
              ['ДОКУМЕНТ', 'ПОЛЕ\tПокупатель ВЫБОР Контрагенты'], ['ДОКУМЕНТ', 'ПОЛЕ ВЫБОР Контрагенты']],
        targets: ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ПЛАН_СЧЕТОВ'],
    },
    'ПОЛЕ Имя ВЫБОР Справочник.Объект': {
        reads: ['ЖУРНАЛ', 'ИЗМЕРЕНИЕ Склад ВЫБОР Справочник.Склады', 'Склады', 'Справочник.Склады'],
        not: [['ЖУРНАЛ', 'ИЗМЕРЕНИЕ Склад ВЫБОР Справочник.']],
        targets: ['КОЛЛЕКЦИЯ'],
    },
    'ПОЛЕ Имя ВЫБОР Документ.Объект': {
        reads: ['ДОКУМЕНТ', 'КОЛОНКА Основание ВЫБОР Документ.Заказ', 'Заказ', 'Документ.Заказ'],
        not: [['ШАБЛОН', 'КОЛОНКА Основание ВЫБОР Документ.Заказ']],
        targets: ['ДОКУМЕНТ'],
    },
    'ДВИЖЕНИЕ Регистр …': {
        reads: ['ДОКУМЕНТ', 'ДВИЖЕНИЕ ОстаткиТоваров ПРИХОД ПОЛЯ Склад=Склад', 'ОстаткиТоваров', 'ОстаткиТоваров'],
        not: [['ДОКУМЕНТ', 'ДВИЖЕНИЕ'], ['ПРОЦЕДУРА', 'ДВИЖЕНИЕ ОстаткиТоваров ПРИХОД']],
        targets: ['ЖУРНАЛ'],
    },
    'ВВОД_НА_ОСНОВАНИИ Документ': {
        reads: ['ДОКУМЕНТ', 'ВВОД_НА_ОСНОВАНИИ ЗаказПокупателя', 'ЗаказПокупателя', 'ЗаказПокупателя'],
        not: [['EOF_COMMENTS', 'ВВОД_НА_ОСНОВАНИИ ЗаказПокупателя']],
        targets: ['ДОКУМЕНТ'],
    },
    'ВЫЗВАТЬ Процедура(…)': {
        reads: ['ПРОЦЕДУРА', '        ВЫЗВАТЬ ПроверитьОстатки(Склад, Товары);', 'ПроверитьОстатки', 'ПроверитьОстатки'],
        not: [['ШАБЛОН', 'ВЫЗВАТЬ ПроверитьОстатки()'], ['ДОКУМЕНТ', 'ВЫЗВАТЬ (Склад)']],
        targets: ['ПРОЦЕДУРА'],
    },
    'ДОСТУП Объект права': {
        reads: ['РОЛЬ', 'ДОСТУП ПоступлениеТоваров ЧТЕНИЕ, ДОБАВЛЕНИЕ', 'ПоступлениеТоваров', 'ПоступлениеТоваров'],
        not: [['ДОКУМЕНТ', 'ДОСТУП ПоступлениеТоваров ЧТЕНИЕ']],
        targets: ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ЖУРНАЛ', 'ОТЧЁТ', 'ПЛАН_СЧЕТОВ'],
    },
    'ОГРАНИЧЕНИЕ_ДОСТУПА Объект ГДЕ …': {
        reads: ['РОЛЬ', 'ОГРАНИЧЕНИЕ_ДОСТУПА ЗаказПокупателя ГДЕ Ответственный = ТекущийПользователь',
                'ЗаказПокупателя', 'ЗаказПокупателя'],
        not: [['API', 'ОГРАНИЧЕНИЕ_ДОСТУПА ЗаказПокупателя ГДЕ x']],
        targets: ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ЖУРНАЛ'],
    },
    'РОЛЬ Роль': {
        reads: ['ПОЛЬЗОВАТЕЛЬ', 'РОЛЬ Кладовщик', 'Кладовщик', 'Кладовщик'],
        not: [['ДОКУМЕНТ', 'РОЛЬ Кладовщик']],
        targets: ['РОЛЬ'],
    },
    'КНОПКА "Надпись" Объект': {
        reads: ['МЕНЮ', 'КНОПКА "Поступление товаров" ПоступлениеТоваров', 'ПоступлениеТоваров', 'ПоступлениеТоваров'],
        not: [['МЕНЮ', 'КНОПКА Поступление товаров'], ['МЕНЮ', 'КНОПКА "Поступление товаров'], ['МЕНЮ', 'КНОПКА "Выход"']],
        targets: ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ЖУРНАЛ', 'ОТЧЁТ', 'ПЛАН_СЧЕТОВ', 'ПРОЦЕДУРА'],
    },
    'КНОПКА "Надпись" Команда': {
        reads: ['ДОКУМЕНТ', 'КНОПКА "Печать счета" ПечатьСчета', 'ПечатьСчета', 'ПечатьСчета'],
        not: [['ПРОЦЕДУРА', 'КНОПКА "Печать счета" ПечатьСчета']],
        targets: ['ПРОЦЕДУРА', 'ШАБЛОН', 'ОТЧЁТ'],
    },
    'ОБЪЕКТ Объект': {
        reads: ['API', '        ОБЪЕКТ Номенклатура', 'Номенклатура', 'Номенклатура'],
        not: [['ДОКУМЕНТ', 'ОБЪЕКТ = Новый']],
        targets: ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ЖУРНАЛ', 'СХЕМА_ДАННЫХ'],
    },
    'ЗАПРОС "… FROM Таблица …"': {
        reads: ['ОТЧЁТ', 'ЗАПРОС "SELECT Склад, SUM(Сумма) FROM ОстаткиТоваров WHERE Склад = &Склад"',
                'ОстаткиТоваров', 'ОстаткиТоваров'],
        not: [['ОТЧЁТ', 'ЗАПРОС "SELECT 1 FROMAGE x"'], ['ПРОЦЕДУРА', 'ЗАПРОС "SELECT * FROM Продажи"']],
        targets: ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ЖУРНАЛ', 'ПЛАН_СЧЕТОВ'],
    },
};

describe('each form of reference', () => {
    test('the table has its cases here, row for row', () => {
        assert.deepEqual(referenceForms.map((form) => form.form), Object.keys(rows));
    });

    referenceForms.forEach((form, kind) => {
        const { reads: [blockType, line, name, word], not, targets } = rows[form.form];
        test(form.form, () => {
            const found = referencesInLine(line, blockType);
            assert.deepEqual(found.map((each) => [each.kind, each.name, line.slice(each.wordStart, each.end)]),
                             [[kind, name, word]]);
            assert.ok(formHoldsIn(form, blockType));
            for (const [otherType, otherLine] of not) {
                assert.deepEqual(named(otherLine, otherType).filter(([each]) => each === form.form), [],
                                 `${otherType}: ${otherLine}`);
            }
            assert.deepEqual(form.targets, targets);
            for (const type of targets) assert.ok(referableTypes.has(type), type);
            assert.equal(typeof form.names, 'string');
        });
    });

    test('a line may hold several references, in their order', () => {
        assert.deepEqual(named('ДВИЖЕНИЕ Остатки ВЫБОР Документ.Заказ', 'ДОКУМЕНТ'),
                         [['ДВИЖЕНИЕ Регистр …', 'Остатки', 'Остатки'],
                          ['ПОЛЕ Имя ВЫБОР Документ.Объект', 'Заказ', 'Документ.Заказ']]);
        assert.deepEqual(named('ДОСТУП Склады ВЫБОР Склады', 'РОЛЬ'),
                         [['ДОСТУП Объект права', 'Склады', 'Склады'], ['ПОЛЕ Имя ВЫБОР Объект', 'Склады', 'Склады']]);
        assert.deepEqual(named('ЗАПРОС "SELECT * FROM Продажи p JOIN Склады s ON 1=1"', 'ОТЧЁТ').map(([, name]) => name),
                         ['Продажи', 'Склады']);
    });

    test('which forms are checked, and the words with a meaning of their own', () => {
        assert.deepEqual(referenceForms.filter((form, kind) => !referenceChecked(kind)).map((form) => form.form),
                         ['КНОПКА "Надпись" Команда', 'ЗАПРОС "… FROM Таблица …"']);
        assert.equal(referenceWord(6, 'Все'), 'все объекты конфигурации');
        assert.equal(referenceWord(0, 'Все'), undefined);
        assert.equal(referenceWord(6, 'toString'), undefined);
    });

    test('the types no form can name', () => {
        assert.deepEqual(['МЕНЮ', 'НАСТРОЙКИ', 'API', 'РАСПИСАНИЕ', 'ПОЛЬЗОВАТЕЛЬ'].filter((type) => referableTypes.has(type)), []);
    });
});

describe('where a reference is expected', () => {
    const cases = [
        ['after the keyword, nothing typed yet', 'ДОКУМЕНТ', '    ДВИЖЕНИЕ ', 13, { kind: 3, start: 13, end: 13 }],
        ['inside a name', 'ДОКУМЕНТ', 'ВЫЗВАТЬ Пере(1)', 10, { kind: 5, start: 8, end: 12 }],
        ['after a qualifier', 'ДОКУМЕНТ', 'ПОЛЕ А ВЫБОР Справочник.Ск', 26, { kind: 1, start: 24, end: 26 }],
        ['after ВЫБОР', 'ДОКУМЕНТ', 'ПОЛЕ А ВЫБОР ', 13, { kind: 0, start: 13, end: 13 }],
        ['a menu button after its caption', 'МЕНЮ', 'КНОПКА "Склады" ', 16, { kind: 9, start: 16, end: 16 }],
        ['a role of a user', 'ПОЛЬЗОВАТЕЛЬ', 'РОЛЬ Кл', 7, { kind: 8, start: 5, end: 7 }],
        ['not in the caption of a button', 'МЕНЮ', 'КНОПКА "Скл" Склады', 10, null],
        ['not in a field\'s own name', 'ДОКУМЕНТ', 'ПОЛЕ Имя ВЫБОР Склады', 7, null],
        ['not in a line of no reference', 'ДОКУМЕНТ', 'ПОЛЕ Имя СТРОКА', 15, null],
    ];
    for (const [name, blockType, line, column, expected] of cases) {
        test(name, () => {
            const slot = referenceSlotAt(line, column, blockType);
            assert.deepEqual(slot && { kind: slot.kind, start: slot.start, end: slot.end }, expected);
            if (slot !== null) assert.deepEqual(slot.targets, referenceForms[expected.kind].targets);
        });
    }
});

describe('references of structure entries', () => {
    test('spans of the name and of the type, as cards and the preview show them', () => {
        const spansOf = (content, blockType) => parseStructure(content, blockType).map((entry) => {
            const spans = entryReferences(entry, blockType);
            const shown = (text, list) => list.map((span) => text.slice(span.wordStart, span.end) + '→' + span.name);
            return [entry.kind, ...shown(entry.name, spans.name), ...shown(entry.type, spans.type)];
        });
        assert.deepEqual(spansOf('ПОЛЕ  Склад   ВЫБОР   Справочник.Склады x\nДВИЖЕНИЕ\nДВИЖЕНИЕ Рег ПРИХОД\n' +
                                 'ВВОД_НА_ОСНОВАНИИ Заказ лишнее\nКНОПКА "Склады" Склады\n', 'ДОКУМЕНТ'),
                         [['ПОЛЕ', 'Справочник.Склады→Склады'], ['ДВИЖЕНИЕ'], ['ДВИЖЕНИЕ', 'Рег→Рег'],
                          ['ВВОД_НА_ОСНОВАНИИ', 'Заказ→Заказ'], ['КНОПКА', 'Склады→Склады']]);
        assert.deepEqual(spansOf('ДОСТУП Склады ЧТЕНИЕ\nОГРАНИЧЕНИЕ_ДОСТУПА Заказ ГДЕ x\n', 'РОЛЬ'),
                         [['ДОСТУП', 'Склады→Склады'], ['ОГРАНИЧЕНИЕ_ДОСТУПА', 'Заказ→Заказ']]);
        assert.deepEqual(spansOf('ГРУППА А\nКНОПКА "Открыть склады" Склады\nКОНЕЦ\n', 'МЕНЮ'),
                         [['ГРУППА'], ['КНОПКА', 'Склады→Склады'], ['КОНЕЦ_ГРУППЫ']]);
    });
});

describe('the checks\' scan of a whole content', () => {
    // Every line the line reader reads, in content order: [kind, line, name].
    const lineByLine = (content, blockType) => content.split('\n').flatMap((line, index) =>
        referencesInLine(line, blockType).map((found) => [found.kind, index + 1, found.name]));
    const scanned = (content, blockType) => {
        const numbers = referencesOf(content, blockType);
        const found = [];
        for (let at = 0; at < numbers.length; at += 4) {
            found.push([numbers[at], lineAtOffset(content, numbers[at + 1]), content.slice(numbers[at + 2], numbers[at + 3])]);
        }
        return found;
    };

    test('finds what the line reader finds, on every form in every type of block', () => {
        const lines = Object.values(rows).flatMap((row) => [row.reads[1], ...row.not.map(([, line]) => line)]);
        const content = lines.join('\n') + '\nпоЛЕ А  ВЫБОР\u00a0Склады\r\n';
        for (const blockType of ['ДОКУМЕНТ', 'РОЛЬ', 'ПОЛЬЗОВАТЕЛЬ', 'МЕНЮ', 'API', 'ОТЧЁТ', 'ПРОЦЕДУРА', 'ШАБЛОН',
                                 'EOF_COMMENTS', 'ТАБЛИЧНАЯЧАСТЬ']) {
            assert.deepEqual(scanned(content, blockType), lineByLine(content, blockType), blockType);
        }
    });

    test('finds what the line reader finds on generated contents', () => {
        const pieces = ['ПОЛЕ', 'поле', 'ДВИЖЕНИЕ', 'ВЫЗВАТЬ', 'ДОСТУП', 'РОЛЬ', 'КНОПКА', 'ОБЪЕКТ', 'ЗАПРОС', 'ВЫБОР',
            'Справочник.А', 'Документ.', '"А Б"', '"', 'x(1)', 'FROM Т', ' ', '  ', '\t', '\u00a0', '\r', 'ЖУРНАЛ'];
        const types = ['ДОКУМЕНТ', 'РОЛЬ', 'ПОЛЬЗОВАТЕЛЬ', 'МЕНЮ', 'API', 'ПРОЦЕДУРА'];
        let state = 7;
        const next = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
        const pick = (list) => list[Math.floor(next() * list.length)];
        for (let round = 0; round < 3000; round++) {
            const lines = Array.from({ length: 1 + Math.floor(next() * 5) }, () =>
                Array.from({ length: Math.floor(next() * 6) }, () => pick(pieces)).join(pick([' ', '', ' '])));
            const content = lines.join('\n');
            const blockType = pick(types);
            assert.deepEqual(scanned(content, blockType), lineByLine(content, blockType), JSON.stringify([blockType, content]));
        }
    });
});
