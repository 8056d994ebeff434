// Counts in the page's words.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { countText, groupedNumber, megabytesText, pluralOf } from '../../web/script/numbers.js';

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

test('grouped digits are those of the Russian number format', () => {
    const russian = new Intl.NumberFormat('ru-RU');
    for (const count of [0, 7, 99, 999, 1000, 1234, 12345, 134250, 999999, 1000000, 80211, 2 ** 31, Number.MAX_SAFE_INTEGER,
        -5, -1234, -1000000]) {
        assert.equal(groupedNumber(count), russian.format(count), String(count));
    }
});

test('megabytes have one decimal after a comma, rounded as the Russian number format rounds', () => {
    const russian = new Intl.NumberFormat('ru-RU', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
    for (const bytes of [0, 1, 52428, 52429, 104857, 1048576, 1572864, 57 * 1048576 + 1, 12345 * 1048576, 1e10]) {
        assert.equal(megabytesText(bytes), russian.format(bytes / 1048576) + ' МБ', String(bytes));
    }
});
