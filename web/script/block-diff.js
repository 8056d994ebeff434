// What differs between two block lists, at the level of blocks: the blocks that only one of the
// lists has, by type and name, and the blocks of both whose comments or content differ, with the
// lines that differ.
import { trimWhiteSpace } from './language.js';
import { prefixComments } from './text.js';

// Blocks pair up by type and name; of several blocks with the same type and name the first pairs
// with the first, and so on. The lines after the last block (EOF_COMMENTS) pair with each other,
// and count only when they hold a line.
function blockKey(block) {
    return (block.type || '') + '\u0000' + (block.name || '');
}

// A text as lines, without the empty lines at its end (a content read from the file ends in LF,
// one typed in the page need not).
function textLines(text) {
    const lines = (text || '').replace(/\r\n?/g, '\n').split('\n');
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    return lines;
}

// A block's content lines as the file will hold them apart from their indentation, which the writer
// sets anew from the nesting: the white space around each line does not count, except in print
// forms (ШАБЛОН), whose markup the writer keeps as it is.
function contentLines(block) {
    const lines = textLines(block.content);
    return block.type === 'ШАБЛОН' ? lines : lines.map(trimWhiteSpace);
}

// The lines that only `before` or only `after` has, as { kind: 'removed' | 'added', text } in the
// order of the texts: a longest common subsequence of lines, found exactly while the texts are not
// too large for it; beyond that, every line between the common start and end counts as changed.
const lineDiffCells = 4000000;

export function diffLines(before, after) {
    let start = 0;
    while (start < before.length && start < after.length && before[start] === after[start]) start++;
    let endBefore = before.length;
    let endAfter = after.length;
    while (endBefore > start && endAfter > start && before[endBefore - 1] === after[endAfter - 1]) {
        endBefore--;
        endAfter--;
    }
    const a = before.slice(start, endBefore);
    const b = after.slice(start, endAfter);
    if (a.length * b.length > lineDiffCells) {
        return [...a.map((text) => ({ kind: 'removed', text })), ...b.map((text) => ({ kind: 'added', text }))];
    }
    // common[i][j]: the length of a longest common subsequence of a[i..] and b[j..].
    const width = b.length + 1;
    const common = new Uint32Array((a.length + 1) * width);
    for (let i = a.length - 1; i >= 0; i--) {
        for (let j = b.length - 1; j >= 0; j--) {
            common[i * width + j] = a[i] === b[j]
                ? common[(i + 1) * width + j + 1] + 1
                : Math.max(common[(i + 1) * width + j], common[i * width + j + 1]);
        }
    }
    const changes = [];
    let i = 0;
    let j = 0;
    while (i < a.length || j < b.length) {
        if (i < a.length && j < b.length && a[i] === b[j]) {
            i++;
            j++;
        } else if (j >= b.length || (i < a.length && common[(i + 1) * width + j] >= common[i * width + j + 1])) {
            changes.push({ kind: 'removed', text: a[i++] });
        } else {
            changes.push({ kind: 'added', text: b[j++] });
        }
    }
    return changes;
}

// The lines after the last block when there are none: the empty line that the writer puts after the
// last block gives such a record, and a file without it gives none.
function holdsNothing(block) {
    return block.type === 'EOF_COMMENTS' && textLines(prefixComments(block.comments || '')).length === 0;
}

function pairChanges(previous, block) {
    if (previous.comments === block.comments && previous.content === block.content) return null;
    const comments = diffLines(textLines(prefixComments(previous.comments || '')),
                               textLines(prefixComments(block.comments || '')));
    const content = diffLines(contentLines(previous), contentLines(block));
    return comments.length > 0 || content.length > 0 ? { block, comments, content } : null;
}

// The comparison of a list `before` that arrives in pieces with the list `after`, in steps that
// can be spread over several tasks: index(deadline) files the blocks of `after` by type and name
// until the deadline (performance.now()) and gives true once all are filed; compare(block) pairs
// the next block of `before`; result() gives what diffBlockLists gives. Pairs whose texts are the
// same strings cost no more than the comparison of the strings.
export function blockListComparison(after) {
    const byKey = new Map();
    const paired = new Uint8Array(after.length);
    let filed = 0;
    const removed = [];
    const changed = [];
    return {
        index(deadline) {
            while (filed < after.length) {
                if (holdsNothing(after[filed])) {
                    paired[filed++] = 1;
                    continue;
                }
                const key = blockKey(after[filed]);
                const entry = byKey.get(key);
                if (entry === undefined) byKey.set(key, { places: [filed], next: 0 });
                else entry.places.push(filed);
                filed++;
                if ((filed & 255) === 0 && performance.now() > deadline) break;
            }
            return filed === after.length;
        },
        compare(block) {
            if (holdsNothing(block)) return;
            const entry = byKey.get(blockKey(block));
            if (entry === undefined || entry.next === entry.places.length) {
                removed.push(block);
                return;
            }
            const place = entry.places[entry.next++];
            paired[place] = 1;
            const change = pairChanges(block, after[place]);
            if (change !== null) changed.push({ place, change });
        },
        result() {
            changed.sort((a, b) => a.place - b.place);
            return {
                added: after.filter((block, place) => paired[place] === 0),
                removed,
                changed: changed.map((entry) => entry.change),
            };
        },
    };
}

// { added, removed, changed }: the blocks that only `after` has, those that only `before` has, and
// for the pairs that differ { block (from after), comments: [...changes], content: [...changes] }.
export function diffBlockLists(before, after) {
    const comparison = blockListComparison(after);
    comparison.index(Infinity);
    for (const block of before) comparison.compare(block);
    return comparison.result();
}
