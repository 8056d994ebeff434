// The references read from the blocks' contents, kept as numbers in one typed array: for each
// reference its kind, the offset of its line's start in its block's content, and the start and
// end of the name it refers to there. Tens of thousands of blocks hold a few hundred thousand
// references; kept as numbers they cost the garbage collector nothing, where as many small arrays
// and strings would be copied and traced again and again. A block's check holds the range of its
// references (refFrom, refTo) and the content they were read from.
//
// Each block carries its check under a symbol: JSON.stringify leaves symbol keys out, so the
// export sends the blocks as they were, and no table of tens of thousands of blocks is hashed.
import { blocks } from './store.js';

const blockCheckKey = Symbol('structure and references of the block');

// { block, type, name, comments, content, problems, refFrom, refTo, nameKey, dangling, position }
// of a block, or undefined before it was checked (checks-index.js makes and keeps them).
export function blockCheck(block) {
    return block[blockCheckKey];
}

export function setBlockCheck(block, check) {
    if (check === undefined) delete block[blockCheckKey];
    else block[blockCheckKey] = check;
}

const referenceStore = {
    data: new Int32Array(4096 * 4),
    end: 0,   // references stored
    live: 0,  // of them, those that a block's check still holds
};

// Starts an empty store for a full run, room made for about `expected` references.
export function clearReferenceStore(expected) {
    let capacity = 4096;
    while (capacity < expected) capacity *= 2;
    referenceStore.data = new Int32Array(capacity * 4);
    referenceStore.end = 0;
    referenceStore.live = 0;
}

// Stores the references of one block (a list of four numbers each, as referencesOf gives them)
// and gives where they begin and end: [refFrom, refTo].
export function storeReferences(list) {
    const store = referenceStore;
    const count = list.length / 4;
    if ((store.end + count) * 4 > store.data.length) makeRoomForReferences(count);
    const from = store.end;
    const data = store.data;
    // A loop: setting a typed array from a plain list takes a slow generic path.
    for (let index = 0, at = from * 4; index < list.length; index++, at++) data[at] = list[index];
    store.end += count;
    store.live += count;
    return [from, store.end];
}

// The references of a block's check are no longer needed.
export function releaseReferences(info) {
    referenceStore.live -= info.refTo - info.refFrom;
}

// When the store is full: the references still held are copied into a new store with room for
// as many again, which drops those that changed blocks left behind.
function makeRoomForReferences(count) {
    const store = referenceStore;
    let capacity = store.data.length / 4;
    while (capacity < (store.live + count) * 2) capacity *= 2;
    const data = new Int32Array(capacity * 4);
    let end = 0;
    for (const block of blocks) {
        const info = blockCheck(block);
        if (info === undefined || info.refTo === info.refFrom) continue;
        data.set(store.data.subarray(info.refFrom * 4, info.refTo * 4), end * 4);
        const held = info.refTo - info.refFrom;
        info.refFrom = end;
        info.refTo = end + held;
        end += held;
    }
    store.data = data;
    store.end = end;
    store.live = end;
}

export function referenceKindAt(at) {
    return referenceStore.data[at * 4];
}

export function referenceLineStartAt(at) {
    return referenceStore.data[at * 4 + 1];
}

// Where the name of reference `at` starts in its block's content (it ends after the name).
export function referenceStartAt(at) {
    return referenceStore.data[at * 4 + 2];
}

// The name that reference `at` of a block's check refers to.
export function referenceTargetAt(info, at) {
    return info.content.slice(referenceStore.data[at * 4 + 2], referenceStore.data[at * 4 + 3]);
}

// Whether reference `at` of a block's check refers to `name` (compared in place).
export function referenceNames(info, at, name) {
    const from = referenceStore.data[at * 4 + 2];
    return referenceStore.data[at * 4 + 3] - from === name.length && info.content.startsWith(name, from);
}
