// The tree's grouping of the blocks: the blocks in tree order (groups in the order in which their
// captions first appear in the list, blocks in list order within a group, EOF_COMMENTS left out)
// as tree positions. The tree draws its rows from it and the search marks its results by it.
//
// With tens of thousands of blocks every walk over the blocks themselves costs milliseconds (each
// block is a cache miss), so the grouping is kept in plain arrays of positions and only what is
// drawn reads its blocks.
import { captionOfType } from './captions.js';
import { blocks } from './store.js';

// Each group as { caption, start, end, types, shown, row, top } over the positions (the last three
// are the tree's rows); the index in the list of each position and the position of each index (-1
// for none).
export let treeGroupList = [];
export let treeIndexOf = new Int32Array(0);
export let treePositionOf = new Int32Array(0);
let groupsMadeOf = { list: null, length: -1 };

// Arrays of the tree, kept and reused: every large new array costs a page fault per 4 KiB when
// first written, which at 160,000 rows adds milliseconds to each rebuild (each keystroke of the
// search rebuilds the rows).
const treeBuffers = { items: new Int32Array(0), kinds: new Uint8Array(0), lines: new Int32Array(0),
                      tops: new Int32Array(0), rowOfPosition: new Int32Array(0),
                      groupOf: new Int32Array(0), indexOf: new Int32Array(0), positionOf: new Int32Array(0) };

// A view of the first `length` elements of the kept buffer `name`, enlarged when too short.
export function treeBuffer(name, length) {
    let buffer = treeBuffers[name];
    if (buffer.length < length) buffer = treeBuffers[name] = new buffer.constructor(Math.ceil(length * 1.25));
    return buffer.subarray(0, length);
}

// Whether the grouping was made from the list as it is now.
export function treeGroupsCurrent() {
    return groupsMadeOf.list === blocks && groupsMadeOf.length === blocks.length;
}

// The block at a tree position.
export function treeBlockAt(position) {
    return blocks[treeIndexOf[position]];
}

// How many blocks the tree holds, unfiltered.
export function treeSize() {
    return treeIndexOf.length;
}

// Groups the blocks by caption in two passes over plain arrays (a counting sort): only the first
// reads the blocks, for their types. This runs on the whole list after every load, addition and
// removal, so its loop is kept short.
export function groupBlocks() {
    const count = blocks.length;
    const groupOf = treeBuffer('groupOf', count);
    const groups = [];
    const groupOfType = new Map();
    const sizes = new Int32Array(count + 1);
    let lastType = groupBlocks; // no type is this
    let last = -1;
    for (let index = 0; index < count; index++) {
        const type = blocks[index].type;
        if (type !== lastType) {
            lastType = type;
            last = groupOfType.get(type);
            if (last === undefined) last = addTreeGroup(type, groups, groupOfType);
        }
        groupOf[index] = last;
        if (last >= 0) sizes[last]++;
    }
    let size = 0;
    treeGroupList = groups.map(({ caption, types }, g) => {
        const group = { caption, start: size, end: size + sizes[g], types, shown: 0, row: 0, top: 0 };
        size += sizes[g];
        return group;
    });
    treeIndexOf = treeBuffer('indexOf', size);
    treePositionOf = treeBuffer('positionOf', count);
    const next = sizes;
    for (let g = 0; g < groups.length; g++) next[g] = treeGroupList[g].start;
    for (let index = 0; index < count; index++) {
        const group = groupOf[index];
        if (group < 0) {
            treePositionOf[index] = -1;
        } else {
            const position = next[group]++;
            treePositionOf[index] = position;
            treeIndexOf[position] = index;
        }
    }
    groupsMadeOf = { list: blocks, length: blocks.length };
}

// The group of a type not seen before in this grouping: the group of its caption, new when no
// type before had that caption; -1 for the comments after the last block, which the tree leaves out.
function addTreeGroup(type, groups, groupOfType) {
    let group = -1;
    if (type !== 'EOF_COMMENTS') {
        const caption = captionOfType(type || '');
        group = groups.findIndex((candidate) => candidate.caption === caption);
        if (group < 0) group = groups.push({ caption, types: [] }) - 1;
        groups[group].types.push(type || '');
    }
    groupOfType.set(type, group);
    return group;
}
