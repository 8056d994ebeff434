// The references read from the records' contents, kept as numbers in one typed array: for each
// reference its kind, the offset of its line's start in its record's content, and the start and
// end of the name it refers to there. Tens of thousands of blocks hold a few hundred thousand
// references; kept as numbers they cost the garbage collector nothing, where as many small arrays
// and strings would be copied and traced again and again. A record's check holds the range of its
// references (refFrom, refTo) and the content they were read from.

const referenceStore = {
    data: new Int32Array(4096 * 4),
    end: 0,   // references stored
    live: 0,  // of them, those that a record's check still holds
};

// Starts an empty store for a full run, room made for about `expected` references.
function clearReferenceStore(expected) {
    let capacity = 4096;
    while (capacity < expected) capacity *= 2;
    referenceStore.data = new Int32Array(capacity * 4);
    referenceStore.end = 0;
    referenceStore.live = 0;
}

// Stores the references of one record (a list of four numbers each, as referencesOf gives them)
// and gives where they begin and end: [refFrom, refTo].
function storeReferences(list) {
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

// The references of a record's check are no longer needed.
function releaseReferences(info) {
    referenceStore.live -= info.refTo - info.refFrom;
}

// When the store is full: the references still held are copied into a new store with room for
// as many again, which drops those that changed records left behind.
function makeRoomForReferences(count) {
    const store = referenceStore;
    let capacity = store.data.length / 4;
    while (capacity < (store.live + count) * 2) capacity *= 2;
    const data = new Int32Array(capacity * 4);
    let end = 0;
    for (const record of configData) {
        const info = recordCheck(record);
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

function referenceKindAt(at) {
    return referenceStore.data[at * 4];
}

function referenceLineStartAt(at) {
    return referenceStore.data[at * 4 + 1];
}

// The name that reference `at` of a record's check refers to.
function referenceTargetAt(info, at) {
    return info.content.slice(referenceStore.data[at * 4 + 2], referenceStore.data[at * 4 + 3]);
}

// Whether reference `at` of a record's check refers to `name` (compared in place).
function referenceNames(info, at, name) {
    const from = referenceStore.data[at * 4 + 2];
    return referenceStore.data[at * 4 + 3] - from === name.length && info.content.startsWith(name, from);
}
