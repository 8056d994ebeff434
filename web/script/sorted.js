// Searching what is sorted.

// The last index i below `count` whose key `keyAt(i)` is at most `value`, found by halving; 0 when
// there is none (or count is 0). The keys must not decrease with i.
export function lastIndexAtMost(count, keyAt, value) {
    let low = 0;
    let high = count - 1;
    while (low < high) {
        const middle = (low + high + 1) >> 1;
        if (keyAt(middle) <= value) low = middle;
        else high = middle - 1;
    }
    return low;
}
