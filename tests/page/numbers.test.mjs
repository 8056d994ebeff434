// Counts in the page's words.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { countText, pluralOf } from '../../web/script/numbers.js';

test('the noun takes the form its number asks for', () => {
    const forms = ['объект', 'объекта', 'объектов'];
    const cases = [[0, 'объектов'], [1, 'объект'], [2, 'объекта'], [4, 'объекта'], [5, 'объектов'], [11, 'объектов'],
        [12, 'объектов'], [14, 'объектов'], [21, 'объект'], [22, 'объекта'], [101, 'объект'], [111, 'объектов'],
        [112, 'объектов']];
    for (const [count, form] of cases) assert.equal(pluralOf(count, forms), form, String(count));
});

test('digits are grouped by three', () => {
    assert.equal(countText(41203, ['место', 'места', 'мест']), '41\u00a0203 места');
    assert.equal(countText(7, ['место', 'места', 'мест']), '7 мест');
});
