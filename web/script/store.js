// The page's state and the only ways to change it: the blocks of the configuration file with the
// page's changes, the open block, the outcome of the load, the count of changes and the file's
// tag. Other modules read the exported bindings (an imported binding cannot be assigned, so the
// build refuses a write from anywhere else) and subscribe to hear of every change.
//
// Blocks are records { id, type, name, comments, content }, as the service sends them.
import { prefixComments } from './text.js';

// The blocks of the configuration file, in file order, with the changes made in this page.
export let blocks = [];
// The id of the block open in the editor form, or null.
export let openBlockId = null;
// Outcome of the start-up load: 'loading', then 'loaded', 'missing' (no file yet) or 'failed'.
// After a failed load the list is empty although the file may hold blocks, so the export is
// refused then: it would replace the whole file with nothing.
export let loadState = 'loading';
// Every change of the blocks that the file would show counts up `revision`; a successful export
// records the revision that it sent. The difference means changes not yet exported.
export let revision = 0;
export let exportedRevision = 0;
// The tag (ETag) of the file as the page last loaded or exported it; null when unknown (no file).
export let fileTag = null;

// The blocks whose texts differ from what the file holds, and for each block changed, created or
// removed since the load, what the file holds of it: { name, comments, content }, or null when the
// file does not hold it. A block the file holds as it stands is forgotten again; the others are the
// objects not yet exported.
let fileTexts = new Map();
let differing = new Set();

function textsOf(block) {
    return { name: block.name || '', comments: block.comments || '', content: block.content || '' };
}

function rememberFileTexts(block) {
    if (!fileTexts.has(block)) fileTexts.set(block, textsOf(block));
}

// Whether the block, as it stands, differs from what the file holds of it; a block that does not is
// forgotten.
function compareWithFile(block) {
    const base = fileTexts.get(block);
    if (base === undefined) return;
    const differs = inList(block) ? base === null || changesFile(block, base) : base !== null;
    if (differs) {
        differing.add(block);
        return;
    }
    differing.delete(block);
    fileTexts.delete(block);
}

function inList(block) {
    const index = findBlockIndex(block.id);
    return index >= 0 && (blocks[index] === block || blocks.includes(block));
}

// Listeners hear each change once, in the order they subscribed, as one of:
//   { kind: 'replaced' }                       a new list (a load); no block open
//   { kind: 'changed', changed, removed }      blocks changed or added (changed), removed (removed)
//   { kind: 'opened', previous }               a block opened (openBlockId; null: none), also the same again
//   { kind: 'load-failed' }
const listeners = [];

export function subscribe(listener) {
    listeners.push(listener);
}

function tell(change) {
    for (const listener of listeners) listener(change);
}

// A new list after a load: the page's changes are dropped, no block is open, and what the list
// holds counts as exported. `state` is 'loaded' or 'missing'; `tag` the file's tag or null.
export function replaceAll(list, state, tag) {
    blocks = list;
    openBlockId = null;
    loadState = state;
    fileTag = tag;
    exportedRevision = revision;
    fileTexts = new Map();
    differing = new Set();
    tell({ kind: 'replaced' });
}

export function loadFailed() {
    loadState = 'failed';
    tell({ kind: 'load-failed' });
}

// Whether storing these values ({ name, comments, content }, each optional) in the block would
// change what the block gives in the file. Comments are compared after prefixing: the writer
// prefixes them anyway.
export function changesFile(block, values) {
    return (values.comments !== undefined && prefixComments(values.comments) !== prefixComments(block.comments || '')) ||
        (values.name !== undefined && values.name !== (block.name || '')) ||
        (values.content !== undefined && values.content !== (block.content || ''));
}

// Stores new texts in blocks of the list as one change: [{ block, values: { name, comments,
// content } }], each value optional. A rename that updates the references to the renamed block
// is one such change. The revision counts up once when the file would change.
export function updateBlocks(edits) {
    const changed = [];
    let changesTheFile = false;
    for (const { block, values } of edits) {
        if (blocks[findBlockIndex(block.id)] !== block && !blocks.includes(block)) {
            throw new Error('updateBlocks: the block is not in the list');
        }
        changesTheFile ||= changesFile(block, values);
        let differs = false;
        for (const key of ['name', 'comments', 'content']) {
            if (values[key] === undefined || values[key] === block[key]) continue;
            if (!differs) rememberFileTexts(block);
            block[key] = values[key];
            differs = true;
        }
        if (differs) {
            changed.push(block);
            compareWithFile(block);
        }
    }
    if (changesTheFile) revision++;
    if (changed.length > 0) tell({ kind: 'changed', changed, removed: [] });
}

// Adds a block of this type and name at the end of the list, with the next free id.
export function createBlock(type, name) {
    let largestId = 0;
    for (const block of blocks) {
        if (typeof block.id === 'number' && block.id > largestId) largestId = block.id;
    }
    const block = { id: largestId + 1, type, name, comments: '# --- Новый объект ---', content: '' };
    blocks.push(block);
    fileTexts.set(block, null);
    differing.add(block);
    revision++;
    tell({ kind: 'changed', changed: [block], removed: [] });
    return block;
}

// Removes the blocks with this id; the open block is closed when it is one of them.
export function deleteBlock(id) {
    const removed = [];
    for (let index = blocks.length - 1; index >= 0; index--) {
        if (blocks[index].id === id) removed.push(...blocks.splice(index, 1));
    }
    if (removed.length === 0) return;
    for (const block of removed) {
        rememberFileTexts(block);
        compareWithFile(block);
    }
    revision++;
    if (openBlockId === id) openBlockId = null;
    tell({ kind: 'changed', changed: [], removed });
}

// Opens the block with this id in the editor (null: none).
export function setOpenBlock(id) {
    const previous = openBlockId;
    openBlockId = id;
    tell({ kind: 'opened', previous });
}

// What an export about to be sent writes of the blocks that differ from the file: to be handed to
// exported() when it succeeds.
export function exportSnapshot() {
    const sent = new Map();
    for (const block of fileTexts.keys()) sent.set(block, inList(block) ? textsOf(block) : null);
    return sent;
}

// An export of the list as it stood at `sentRevision` (and `snapshot`) succeeded and wrote the file
// with `tag`.
export function exported(sentRevision, tag, snapshot = new Map()) {
    exportedRevision = Math.max(exportedRevision, sentRevision);
    if (tag) fileTag = tag;
    // The file now holds what was sent of each block, whatever became of the block since.
    for (const [block, sent] of snapshot) {
        if (sent === null && !fileTexts.has(block)) continue;
        fileTexts.set(block, sent);
        compareWithFile(block);
    }
}

// How many objects differ from what the file holds: changed, created or removed. With the open
// block and the values of its form, the form counts as applied.
export function unexportedObjects(openBlock = undefined, formValues = undefined) {
    let count = differing.size;
    if (openBlock === undefined || formValues === undefined) return count;
    const base = fileTexts.has(openBlock) ? fileTexts.get(openBlock) : textsOf(openBlock);
    if (differing.has(openBlock)) count--;
    if (base === null || changesFile(base, formValues)) count++;
    return count;
}

// Whether blocks changed since the last export (edits still in the form are not counted here).
export function hasUnexportedRevision() {
    return revision !== exportedRevision;
}

// The place in the list of each id (the first block with it). A walk through tens of thousands of
// blocks touches as many cache lines and costs milliseconds; opening a block looks up ids several
// times. A place is checked before it is trusted: when blocks were added or removed since the
// table was made, a stale or missing place makes it again.
let blockPlaces = new Map();
let blockPlacesOf = null;
let blockPlacesLength = -1;

function makeBlockPlaces() {
    blockPlaces = new Map();
    for (let index = blocks.length - 1; index >= 0; index--) blockPlaces.set(blocks[index].id, index);
    blockPlacesOf = blocks;
    blockPlacesLength = blocks.length;
}

// Makes the table ahead of the first look-up (the tree calls it in idle time after a load).
export function prepareBlockPlaces() {
    if (blockPlacesOf !== blocks || blockPlacesLength !== blocks.length) makeBlockPlaces();
}

// The index in the list of the first block with this id, or -1.
export function findBlockIndex(id) {
    if (blockPlacesOf !== blocks) makeBlockPlaces();
    let index = blockPlaces.get(id);
    if (index === undefined || index >= blocks.length || blocks[index].id !== id) {
        makeBlockPlaces();
        index = blockPlaces.get(id);
    }
    return index === undefined ? -1 : index;
}

export function findBlock(id) {
    const index = findBlockIndex(id);
    return index < 0 ? undefined : blocks[index];
}
