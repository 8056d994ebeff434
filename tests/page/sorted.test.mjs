import assert from 'node:assert/strict';
import { test } from 'node:test';

import { lastIndexAtMost } from '../../web/script/sorted.js';

test('the last index whose key is at most the value', () => {
    const keys = [0, 3, 3, 7, 12];
    const cases = [
        [-1, 0], [0, 0], [2, 0], [3, 2], [6, 2], [7, 3], [11, 3], [12, 4], [100, 4],
    ];
    for (const [value, index] of cases) {
        assert.equal(lastIndexAtMost(keys.length, (i) => keys[i], value), index, `value ${value}`);
    }
    assert.equal(lastIndexAtMost(0, () => assert.fail('no key of an empty list is read'), 5), 0);
    assert.equal(lastIndexAtMost(1, () => 9, 5), 0);
});
