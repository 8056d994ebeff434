// Two block lists compared by type and name, and line by line, read directly.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { blockListComparison, diffBlockLists, diffLines } from '../../web/script/block-diff.js';

const block = (type, name, content = '', comments = '') => ({ id: 0, type, name, comments, content });

describe('diffBlockLists', () => {
    test('blocks pair up by type and name: only one side has the others', () => {
        const before = [block('ДОКУМЕНТ', 'А'), block('КОЛЛЕКЦИЯ', 'А'), block('РОЛЬ', 'Старая')];
        const after = [block('КОЛЛЕКЦИЯ', 'А'), block('ДОКУМЕНТ', 'А'), block('РОЛЬ', 'Новая')];
        const { added, removed, changed } = diffBlockLists(before, after);
        assert.deepEqual(added.map((each) => each.name), ['Новая']);
        assert.deepEqual(removed.map((each) => each.name), ['Старая']);
        assert.deepEqual(changed, []);
    });

    test('of blocks sharing type and name, the first pairs with the first', () => {
        const before = [block('ДОКУМЕНТ', 'Д', 'ПОЛЕ А\n'), block('ДОКУМЕНТ', 'Д', 'ПОЛЕ Б\n')];
        const after = [block('ДОКУМЕНТ', 'Д', 'ПОЛЕ А\n')];
        const { added, removed, changed } = diffBlockLists(before, after);
        assert.deepEqual([added.length, changed.length], [0, 0]);
        assert.deepEqual(removed.map((each) => each.content), ['ПОЛЕ Б\n']);
    });

    test('content lines count apart from their indentation and the line ends, except in templates', () => {
        const same = diffBlockLists([block('ДОКУМЕНТ', 'Д', '    ПОЛЕ А\r\nПОЛЕ Б\n\n')], [block('ДОКУМЕНТ', 'Д', 'ПОЛЕ А\nПОЛЕ Б')]);
        assert.deepEqual(same.changed, []);
        const template = diffBlockLists([block('ШАБЛОН', 'Т', '  <p>\n')], [block('ШАБЛОН', 'Т', '<p>\n')]);
        assert.deepEqual(template.changed[0].content, [{ kind: 'removed', text: '  <p>' }, { kind: 'added', text: '<p>' }]);
    });

    test('comments count as the writer writes them, with their "#"', () => {
        const same = diffBlockLists([block('ДОКУМЕНТ', 'Д', '', 'описание')], [block('ДОКУМЕНТ', 'Д', '', '# описание')]);
        assert.deepEqual(same.changed, []);
        const other = diffBlockLists([block('ДОКУМЕНТ', 'Д', '', '# а')], [block('ДОКУМЕНТ', 'Д', '', '# б')]);
        assert.deepEqual(other.changed[0].comments, [{ kind: 'removed', text: '# а' }, { kind: 'added', text: '# б' }]);
    });

    test('the lines after the last block pair with each other', () => {
        const { added, removed, changed } = diffBlockLists([block('EOF_COMMENTS', '', '', '# было')],
                                                          [block('EOF_COMMENTS', '', '', '# стало')]);
        assert.deepEqual([added.length, removed.length], [0, 0]);
        assert.equal(changed[0].block.type, 'EOF_COMMENTS');
        // Lines after the last block that hold nothing are no object: the empty line after a block.
        const empty = diffBlockLists([block('МЕНЮ', 'М'), block('EOF_COMMENTS', '', '', '')], [block('МЕНЮ', 'М')]);
        assert.deepEqual([empty.added.length, empty.removed.length, empty.changed.length], [0, 0, 0]);
        const some = diffBlockLists([block('EOF_COMMENTS', '', '', '\n')], [block('EOF_COMMENTS', '', '', '# хвост')]);
        assert.deepEqual(some.added.map((each) => each.comments), ['# хвост']);
    });
});

describe('blockListComparison', () => {
    test('filed a part at a time and compared a block at a time, it gives what diffBlockLists gives', () => {
        const after = Array.from({ length: 1000 }, (_, n) => block('ДОКУМЕНТ', 'Д' + (n % 700), 'ПОЛЕ ' + n + '\n'));
        const before = [...after.slice(0, 500).reverse(), block('РОЛЬ', 'Р'),
            ...after.slice(500, 900).map((each, n) => (n % 7 === 0 ? { ...each, content: 'ПОЛЕ другое\n' } : each))];
        const comparison = blockListComparison(after);
        let rounds = 1;
        while (!comparison.index(0)) rounds++;
        assert.ok(rounds > 1, 'an index past its deadline stops early');
        for (const each of before) comparison.compare(each);
        const expected = diffBlockLists(before, after);
        assert.deepEqual(comparison.result(), expected);
        assert.deepEqual([expected.added.length, expected.removed.length], [100, 1]);
        assert.ok(expected.changed.length > 50);
    });
});

describe('diffLines', () => {
    test('a longest common subsequence: the lines only one side has, in order', () => {
        assert.deepEqual(diffLines(['а', 'б', 'в', 'г'], ['а', 'в', 'д', 'г']),
                         [{ kind: 'removed', text: 'б' }, { kind: 'added', text: 'д' }]);
        assert.deepEqual(diffLines(['а'], ['а']), []);
    });

    test('texts too large for the table count every line between the common ends as changed', () => {
        const before = Array.from({ length: 2100 }, (_, n) => 'x' + n);
        const after = Array.from({ length: 2100 }, (_, n) => 'y' + n);
        const changes = diffLines(['общее', ...before], ['общее', ...after]);
        assert.equal(changes.length, 4200);
        assert.deepEqual(changes[0], { kind: 'removed', text: 'x0' });
        assert.deepEqual(changes.at(-1), { kind: 'added', text: 'y2099' });
    });
});
