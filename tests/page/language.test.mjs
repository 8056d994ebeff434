// The page's words of the language are those of the one language file that the engine's keyword
// table is generated from (tests/dsl/keywords_test.cpp holds the engine to the same file).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, test } from 'node:test';

import { closerOfType, closerSet, closers, elementNaming, elementWithoutType, isWhiteSpaceCode, nestedOpenerSet,
    nestedOpeners, rootOpenerSet, rootOpeners, trimWhiteSpace, whiteSpaceRuns } from '../../web/script/language.js';

const file = JSON.parse(fs.readFileSync(new URL('../../dsl/language.json', import.meta.url), 'utf8'));

describe('the language file', () => {
    test('gives the keyword sets in their order', () => {
        assert.deepEqual(rootOpeners, file.rootOpeners);
        assert.deepEqual(nestedOpeners, file.nestedOpeners);
        assert.deepEqual(closers, file.closers);
        assert.deepEqual([...rootOpenerSet], file.rootOpeners);
        assert.deepEqual([...nestedOpenerSet], file.nestedOpeners);
        assert.deepEqual([...closerSet], file.closers);
        assert.equal(rootOpeners.length, 14);
        assert.equal(nestedOpeners.length, 8);
        assert.equal(closers.length, 6);
    });

    test('gives the closing keyword of every type, the other closer for the rest', () => {
        for (const [type, closer] of Object.entries(file.closerOfType)) assert.equal(closerOfType(type), closer, type);
        assert.equal(closerOfType('РОЛЬ'), 'КОНЕЦ_РОЛИ');
        for (const type of ['ДОКУМЕНТ', 'ЕСЛИ', '', 'роль', 'РОЛЬ ', 'constructor', 'toString']) {
            assert.equal(closerOfType(type), file.otherCloser, type);
        }
    });

    test('gives white space, and nothing else, for every code point of the basic plane', () => {
        const listed = new Set(file.whiteSpace.map((code) => Number.parseInt(code, 16)));
        for (let code = 0; code <= 0xffff; code++) {
            assert.equal(isWhiteSpaceCode(code), listed.has(code), code.toString(16));
        }
        assert.equal(isWhiteSpaceCode(0x1680), true);
        assert.equal(isWhiteSpaceCode(0xfeff), false);
        assert.equal(isWhiteSpaceCode(0x200b), false);
    });

    test('trims and cuts words by that white space', () => {
        assert.equal(trimWhiteSpace('\u00a0\u3000 ПОЛЕ А \u2028\u0085'), 'ПОЛЕ А');
        assert.equal(trimWhiteSpace('\ufeffКОНЕЦ\u200b'), '\ufeffКОНЕЦ\u200b');
        assert.equal(trimWhiteSpace(' \t\r\n'), '');
        assert.deepEqual('А\u00a0Б\u2003\u2003В\u200bГ'.split(whiteSpaceRuns), ['А', 'Б', 'В\u200bГ']);
    });

    test('gives the element keywords with their naming', () => {
        assert.equal(elementNaming.size, 25);
        assert.equal(elementWithoutType, 'СТРОКА/АВТО');
        assert.deepEqual(elementNaming.get('ПОЛЕ'), { name: 'firstWord', type: '' });
        assert.deepEqual(elementNaming.get('ТАБЛИЧНАЯЧАСТЬ'), { name: 'rest', type: '[ТАБЛИЦА]' });
        assert.deepEqual(elementNaming.get('ГРУППА'), { name: 'rest', type: 'СТРОКА' });
        assert.deepEqual(elementNaming.get('ЗАПРОС'), { name: 'rest', type: '' });
    });
});
