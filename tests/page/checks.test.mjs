// The checks' pure parts read directly: the structure rules, the quick scan of the full run that
// must agree with them, the references read from contents, and the index that the page keeps of
// the whole list through the store. (tests/browser/checks-structure.test.mjs holds the rules to
// the service's own on a table of cases and generated lists.)
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import { blockNameKey } from '../../web/script/checks-references.js';
import { blockMarker, checkIndex, checkStructureOfAll, forgetBlockCheck, readReferencesOfAll, referencesTo,
    updateBlockCheck } from '../../web/script/checks-index.js';
import { lineAtOffset, referencesOf, structureProblemsOf } from '../../web/script/checks-scan.js';
import { describeBlockProblem, findBlockProblems } from '../../web/script/checks-structure.js';
import { referencesInLine } from '../../web/script/reference-forms.js';
import { createBlock, deleteBlock, findBlock, replaceAll, updateBlocks } from '../../web/script/store.js';

const block = (fields) => ({ id: 7, type: 'ДОКУМЕНТ', name: 'Д', comments: '', content: '', ...fields });

describe('structure problems', () => {
    const cases = [
        ['balanced', { content: 'ЛОГИКА\n    ПРИ СОЗДАНИИ\n    КОНЕЦ\nКОНЕЦ\n' }, []],
        ['the outermost opener left open, named at its line', { content: 'ПОЛЕ А\nЛОГИКА\n  ЕСЛИ x\nКОНЕЦ\n' },
         [[2, 'ЛОГИКА без закрывающего слова КОНЕЦ']]],
        ['a stray closer, and the walk goes on', { content: 'КОНЕЦ_РОЛИ\nПОПЫТКА\n' },
         [[1, 'КОНЕЦ_РОЛИ без открывающего слова'], [2, 'ПОПЫТКА без закрывающего слова КОНЕЦ_ПОПЫТКИ']]],
        ['keywords with letter case and as whole words only', { content: 'логика\nКОНЕЦ;\nЛОГИКА\u200b\n# КОНЕЦ\n' }, []],
        ['white space of the file format', { content: '\u00a0ЛОГИКА\tx\n\u3000КОНЕЦ\u2003\n' }, []],
        ['an unknown type', { type: 'ПОЛЕ' }, [[null, 'неизвестный тип блока']]],
        ['a line break in the name', { name: 'А\nБ' }, [[null, 'в имени есть перевод строки']]],
        ['bytes, not characters, over the bound', { content: 'ж'.repeat(32766) + '\n' },
         [[1, 'слишком длинная строка (больше 65535 байт)']]],
        ['trailing comments with content', { type: 'EOF_COMMENTS', name: '', content: 'ПОЛЕ А\n' },
         [[null, 'содержимое служебной записи EOF_COMMENTS не записывается в файл']]],
    ];
    for (const [name, fields, expected] of cases) {
        test(name, () => {
            const found = findBlockProblems(block(fields));
            assert.deepEqual(found.map((problem) => [problem.line, problem.reason]), expected);
            assert.deepEqual(structureProblemsOf(block(fields)), found, 'the quick scan agrees');
        });
    }

    test('the quick scan agrees with the exact walk on generated contents', () => {
        const words = ['ЛОГИКА', 'ПРИ СОЗДАНИИ', 'ЕСЛИ x', 'КОНЕЦ', 'КОНЕЦ_ПОПЫТКИ', 'КОНЕЦ_РОЛИ', 'ПОПЫТКА', 'ЦИКЛ',
            'API_ЭНДПОИНТ "/x"', 'КОНЕЦ_ЭНДПОИНТА', 'ПОЛЕ А', '# КОНЕЦ', 'КОНЕЦ;', '\u00a0КОНЕЦ', 'КОНЕЦ\tx', 'Конец', ''];
        let state = 1;
        const next = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
        for (let round = 0; round < 2000; round++) {
            const lines = Array.from({ length: Math.floor(next() * 8) }, () => ['', '  ', '\t'][Math.floor(next() * 3)] +
                words[Math.floor(next() * words.length)]);
            const each = block({ content: lines.join('\n') + (next() < 0.5 ? '\n' : ''), type: next() < 0.2 ? 'ШАБЛОН' : 'ДОКУМЕНТ' });
            assert.deepEqual(structureProblemsOf(each), findBlockProblems(each), JSON.stringify(each.content));
        }
    });

    test('the message names the block as the service does', () => {
        const named = block({ type: 'ДОКУМЕНТ', name: 'Хвост\tА', id: 3 });
        assert.equal(describeBlockProblem(named, { line: 2, reason: 'ЛОГИКА без закрывающего слова КОНЕЦ' }),
                     'Блок ДОКУМЕНТ «Хвост\\tА» (id 3), строка 2 содержимого: ЛОГИКА без закрывающего слова КОНЕЦ');
    });
});

describe('references in contents', () => {
    const read = (content, type = 'ДОКУМЕНТ') => {
        const numbers = referencesOf(content, type);
        const found = [];
        for (let at = 0; at < numbers.length; at += 4) {
            found.push([numbers[at], lineAtOffset(content, numbers[at + 1]), content.slice(numbers[at + 2], numbers[at + 3])]);
        }
        return found;
    };

    test('each form of reference, with its kind, line and name', () => {
        assert.deepEqual(read('ПОЛЕ Покупатель ВЫБОР Контрагенты\nполе Склад ВЫБОР Справочник.Склады\n' +
            'ДВИЖЕНИЕ Остатки ПРИХОД\nВВОД_НА_ОСНОВАНИИ Заказ\nВЫЗВАТЬ Пересчет(1);\nПОЛЕ Д ВЫБОР Документ.Заказ\n'),
        [[0, 1, 'Контрагенты'], [1, 2, 'Склады'], [3, 3, 'Остатки'], [4, 4, 'Заказ'], [5, 5, 'Пересчет'], [2, 6, 'Заказ']]);
    });

    test('procedures hold calls only; templates and the trailing lines none', () => {
        assert.deepEqual(read('ПОЛЕ А ВЫБОР Б\nВЫЗВАТЬ В()\n', 'ПРОЦЕДУРА'), [[5, 2, 'В']]);
        assert.deepEqual(read('ВЫЗВАТЬ В()\n', 'ШАБЛОН'), []);
        assert.deepEqual(read('ВЫЗВАТЬ В()\n', 'EOF_COMMENTS'), []);
    });

    test('the line reader that cards and links share', () => {
        const named = (line) => referencesInLine(line, 'ДОКУМЕНТ').map((found) => [found.kind, found.name]);
        assert.deepEqual(named('ПОЛЕ А ВЫБОР  Справочник.Склады лишнее'), [[1, 'Склады']]);
        assert.deepEqual(named('ПОЛЕ А ВЫБОР'), []);
        assert.deepEqual(named('ВЫЗВАТЬ Пересчет(1);'), [[5, 'Пересчет']]);
        assert.equal(blockNameKey('\u00a0Две \t части '), 'Две части');
        assert.equal(blockNameKey('Одна'), 'Одна');
    });
});

describe('the index of the whole list', () => {
    beforeEach(() => {
        replaceAll([
            { id: 1, type: 'КОЛЛЕКЦИЯ', name: 'Склады', comments: '', content: 'ПОЛЕ Имя СТРОКА\n' },
            { id: 2, type: 'ДОКУМЕНТ', name: 'Приход', comments: '', content: 'ПОЛЕ Склад ВЫБОР Склады\nПОЛЕ К ВЫБОР Нет\n' },
            { id: 3, type: 'ДОКУМЕНТ', name: 'Хвост', comments: '', content: 'ЛОГИКА\n' },
        ], 'loaded', null);
        checkStructureOfAll();
        readReferencesOfAll();
    });

    test('the full run counts problems, dangling references and where a block is used', () => {
        assert.equal(checkIndex.problemBlocks, 1);
        assert.equal(blockMarker(3), '⚠');
        assert.equal(checkIndex.danglingReferences, 1);
        assert.deepEqual(referencesTo(findBlock(1)).map((use) => [use.block.name, use.offset]), [['Приход', 0]]);
    });

    test('a change of several blocks updates what they touch', () => {
        // A rename of the catalogue together with the reference to it: one change of the list.
        const changes = [];
        const catalogue = findBlock(1);
        const document = findBlock(2);
        updateBlocks([{ block: catalogue, values: { name: 'Склады2' } },
                      { block: document, values: { content: 'ПОЛЕ Склад ВЫБОР Склады2\nПОЛЕ К ВЫБОР Нет\n' } }]);
        changes.push(updateBlockCheck(catalogue), updateBlockCheck(document));
        assert.deepEqual(changes, [true, true]);
        assert.equal(checkIndex.danglingReferences, 1);
        assert.deepEqual(referencesTo(catalogue).map((use) => use.block.name), ['Приход']);
    });

    test('blocks added and removed', () => {
        const created = createBlock('КОЛЛЕКЦИЯ', 'Нет');
        updateBlockCheck(created);
        assert.equal(checkIndex.danglingReferences, 0);
        const tail = findBlock(3);
        deleteBlock(3);
        forgetBlockCheck(tail);
        assert.equal(checkIndex.problemBlocks, 0);
        assert.equal(blockMarker(3), '');
    });
});
