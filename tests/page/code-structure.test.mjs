// The nesting of a content as the code editor reads it: partners of openers and closers, the
// indentation of a new line, where the body of a construct left open ends, and the ready-made
// pieces of the add-element dialog.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { findBlockProblems } from '../../web/script/checks-structure.js';
import { indentationAfter, lineNesting, nestingPartners, openBodyByIndentation, sameNesting } from '../../web/script/code-structure.js';
import { namePlaceholder, readySnippet } from '../../web/script/snippets.js';

const lines = (text) => text.split('\n');

describe('nesting of a content', () => {
    test('a line is an opener or a closer by its whole first word only', () => {
        const cases = [
            ['    ЕСЛИ Да', { word: 'ЕСЛИ', start: 4 }],
            ['КОНЕЦ_ПОПЫТКИ', { word: 'КОНЕЦ_ПОПЫТКИ', start: 0 }],
            ['\tЛОГИКА', { word: 'ЛОГИКА', start: 1 }],
            ['КОНЕЦ;', null],
            ['# ЕСЛИ в комментарии', null],
            ['ПОЛЕ ЕСЛИ', null],
            ['', null],
        ];
        for (const [text, expected] of cases) {
            const found = lineNesting(text);
            assert.deepEqual(found && { word: found.word, start: found.start }, expected, text);
        }
    });

    test('partners pair each opener with its closer; one without a partner gets -1', () => {
        const partners = nestingPartners(lines('ЛОГИКА\n    ЕСЛИ Да\n    КОНЕЦ\nКОНЕЦ\nКОНЕЦ\nЦИКЛ'));
        assert.deepEqual([...partners], [0, 4, 3, 2, 1, -1, -1]);
    });

    test('an edit of a line that keeps its nesting word leaves what the structure check says', () => {
        const content = ['ЛОГИКА', '    ЕСЛИ Да', '        Сообщить()', '    КОНЕЦ', 'КОНЕЦ', 'КОНЕЦ', 'ЦИКЛ'];
        const problemsOf = (text) => findBlockProblems({ id: 1, type: 'ДОКУМЕНТ', name: 'Проба', comments: '',
                                                         content: text.join('\n') });
        const edits = [
            [2, '        Сообщить("нет")', true], [1, '    ЕСЛИ Нет', true], [0, 'ЛОГИКА   ', true], [6, 'ЦИКЛ Пока', true],
            [2, '', true], [1, '    ЕСЛИX Да', false], [2, '        КОНЕЦ', false], [1, '    ЦИКЛ Да', false],
            [5, '# КОНЕЦ', false], [4, 'КОНЕЦ_ПОПЫТКИ', false],
        ];
        for (const [index, after, same] of edits) {
            assert.equal(sameNesting(content[index], after), same, after);
            if (same) assert.deepEqual(problemsOf(content.with(index, after)), problemsOf(content), after);
        }
        assert.notDeepEqual(problemsOf(content.with(5, '# КОНЕЦ')), problemsOf(content));
    });

    test('a new line is one level deeper after an opener, one less for a closer', () => {
        assert.equal(indentationAfter(null, 'ПОЛЕ', 4), 0);
        assert.equal(indentationAfter('    ЛОГИКА', '', 4), 8);
        assert.equal(indentationAfter('        Сообщить()', 'КОНЕЦ', 4), 4);
        assert.equal(indentationAfter('    ЕСЛИ Да', 'КОНЕЦ', 4), 4);
        assert.equal(indentationAfter('КОНЕЦ', 'ПОЛЕ', 4), 0);
        assert.equal(indentationAfter('\tЛОГИКА', '', 4), 8);
    });

    test('a construct left open: its body ends where the indentation goes back', () => {
        const cases = [
            ['the closer of an inner construct is missing',
             'ЛОГИКА\n    ПРИ СОЗДАНИИ\n        ЕСЛИ Да\n            Сообщить()\n    КОНЕЦ\nКОНЕЦ\nПОЛЕ А',
             { opener: 3, word: 'ЕСЛИ', bodyEnd: 4 }],
            ['a following line at the opener\'s level ends the body',
             'ТАБЛИЧНАЯЧАСТЬ Т\n    КОЛОНКА К\n\nПОЛЕ Б\nПОЛЕ В', { opener: 1, word: 'ТАБЛИЧНАЯЧАСТЬ', bodyEnd: 2 }],
            ['the body runs to the end', 'ПОЛЕ А\nЛОГИКА\n    ПРИ СОЗДАНИИ\n    КОНЕЦ\n', { opener: 2, word: 'ЛОГИКА', bodyEnd: 4 }],
            ['lines without indentation tell nothing', 'ЛОГИКА\nПРИ СОЗДАНИИ\nКОНЕЦ', null],
            ['everything closed', 'ЛОГИКА\n    # заметка\n    ПРИ\n    КОНЕЦ\nКОНЕЦ', null],
        ];
        for (const [name, text, expected] of cases) assert.deepEqual(openBodyByIndentation(lines(text)), expected, name);
    });
});

describe('ready-made pieces', () => {
    test('the placeholder only where a piece ends with a slot for a name, selected', () => {
        assert.deepEqual(readySnippet('ПОЛЕ '), { lines: ['ПОЛЕ ' + namePlaceholder], selection: { line: 0, from: 5, to: 16 } });
        assert.deepEqual(readySnippet('КНОПКА "Имя" '),
                         { lines: ['КНОПКА "Имя" ИмяЗначение'], selection: { line: 0, from: 13, to: 24 } });
    });

    test('otherwise the first part to change is selected: quoted text, else the first name', () => {
        assert.deepEqual(readySnippet('ДОСТУП ИмяСправочника ЧТЕНИЕ, ДОБАВЛЕНИЕ').selection, { line: 0, from: 7, to: 21 });
        assert.deepEqual(readySnippet('ЗАПРОС ""').selection, { line: 0, from: 8, to: 8 });
        assert.deepEqual(readySnippet('АВТОНУМЕРАЦИЯ "ПРФ-{YYYY}-{0000}" ПОЛЕ Номер').selection, { line: 0, from: 15, to: 32 });
    });

    test('a piece of several lines is indented by its own nesting', () => {
        assert.deepEqual(readySnippet('ЛОГИКА\\nПРИ СОЗДАНИИ\\n\\nКОНЕЦ\\nКОНЕЦ'), {
            lines: ['ЛОГИКА', '    ПРИ СОЗДАНИИ', '        ', '    КОНЕЦ', 'КОНЕЦ'],
            selection: { line: 2, from: 8, to: 8 },
        });
        assert.deepEqual(readySnippet('ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\\nКОЛОНКА Реквизит1\\nКОНЕЦ').lines,
                         ['ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы', '    КОЛОНКА Реквизит1', 'КОНЕЦ']);
    });
});
