// What the checks know of the whole configuration, kept up to date block by block: each block's
// structure problems and references, the objects by name, and the totals the sidebar shows. A
// full run after the load builds it; an applied, created or deleted block then updates only what
// that block touches.
import { blockNameKey, isSystemObject } from './checks-references.js';
import { referencesOf, structureProblemsOf } from './checks-scan.js';
import { blockCheck, clearReferenceStore, referenceKindAt, referenceLineStartAt, referenceNames, referenceStartAt,
    referenceTargetAt, releaseReferences, setBlockCheck, storeReferences } from './checks-store.js';
import { noProblems } from './checks-structure.js';
import { referenceChecked, referenceFits, referenceForms, referenceWord } from './reference-forms.js';
import { blocks, findBlock, openBlockId } from './store.js';

export const checkIndex = {
    // the structure of every block checked (the first step of the full run), and everything
    // (the second step: references and names)
    structureRan: false,
    ran: false,
    // ids of the blocks whose stored texts have structure problems -> how many such blocks
    problemIds: new Map(),
    problemBlocks: 0,
    // the blocks with structure problems, with references to no object, and the names that two
    // objects of one type share: what the panel lists, without walking the whole list
    problemSet: new Set(),
    danglingSet: new Set(),
    duplicateNames: new Set(),
    // object name (words joined by single spaces) -> the block that bears it, or a list of them
    byName: new Map(),
    // target name -> the blocks whose content refers to it; made when first needed, then kept
    referrers: null,
    danglingReferences: 0,
    duplicateBlocks: 0,
    // the structure problems of the open block's form as typed: { id, problems }, or null
    live: null,
    // whether the positions in the list that the checks hold are out of date (blocks came or went)
    positionsStale: true,
};

// The check of a block's structure; its references and name key are read by readReferences.
function structureCheck(block) {
    return {
        block,
        type: block.type || '', name: block.name || '', comments: block.comments || '', content: block.content || '',
        problems: structureProblemsOf(block),
        refFrom: 0,
        refTo: 0,
        nameKey: '',
        dangling: 0,
        position: 0,
    };
}

function readReferences(info) {
    const found = referencesOf(info.content, info.type);
    if (found.length > 0) [info.refFrom, info.refTo] = storeReferences(found);
    info.nameKey = info.type === 'EOF_COMMENTS' ? '' : blockNameKey(info.name);
}

function computeBlockCheck(block) {
    const info = structureCheck(block);
    readReferences(info);
    return info;
}

// The blocks that bear a name. The table holds a block itself, or a list when several share
// the name: most names are borne once, and a list for each would cost more than the table.
export function blocksNamed(name) {
    const named = checkIndex.byName.get(name);
    return named === undefined ? noProblems : Array.isArray(named) ? named : [named];
}

function countProblems(block, change) {
    if (change === 0) return;
    const id = block.id;
    const count = (checkIndex.problemIds.get(id) || 0) + change;
    if (count > 0) checkIndex.problemIds.set(id, count);
    else checkIndex.problemIds.delete(id);
    checkIndex.problemBlocks += change;
    if (change > 0) checkIndex.problemSet.add(block);
    else checkIndex.problemSet.delete(block);
}

// How many blocks of a name's list share their type with another: the duplicates it holds.
function duplicatesIn(list) {
    if (list.length < 2) return 0;
    const byType = new Map();
    for (const block of list) {
        const type = blockCheck(block).type;
        byType.set(type, (byType.get(type) || 0) + 1);
    }
    let duplicates = 0;
    for (const count of byType.values()) if (count > 1) duplicates += count;
    return duplicates;
}

// Changes the blocks that bear a name (`change` gives the new list from the old one), keeping
// the count of duplicates.
function changeNameList(key, change) {
    if (key === '') return;
    checkIndex.duplicateBlocks -= duplicatesIn(blocksNamed(key));
    const list = change([...blocksNamed(key)]);
    if (list.length === 0) checkIndex.byName.delete(key);
    else checkIndex.byName.set(key, list.length === 1 ? list[0] : list);
    const duplicates = duplicatesIn(list);
    checkIndex.duplicateBlocks += duplicates;
    if (duplicates > 0) checkIndex.duplicateNames.add(key);
    else checkIndex.duplicateNames.delete(key);
}

export function referenceResolves(kind, target) {
    const named = checkIndex.byName.get(target);
    if (named !== undefined) {
        if (!Array.isArray(named)) {
            if (referenceFits(kind, blockCheck(named).type)) return true;
        } else {
            for (const block of named) {
                if (referenceFits(kind, blockCheck(block).type)) return true;
            }
        }
    }
    return isSystemObject(target) || referenceWord(kind, target) !== undefined;
}

const checkedKinds = Uint8Array.from(referenceForms, (form, kind) => (referenceChecked(kind) ? 1 : 0));

// While the full run resolves references, the answers by kind and name: names repeat, and a small
// table answers faster than the table of all names.
let resolvedNames = null;

function resolvesCached(kind, target) {
    if (resolvedNames === null) return referenceResolves(kind, target);
    const known = resolvedNames[kind].get(target);
    if (known !== undefined) return known;
    const resolves = referenceResolves(kind, target);
    resolvedNames[kind].set(target, resolves);
    return resolves;
}

// References of a kind that is not checked (a button's command) never count as dangling.
function countDangling(info) {
    let dangling = 0;
    for (let at = info.refFrom; at < info.refTo; at++) {
        const kind = referenceKindAt(at);
        if (checkedKinds[kind] === 1 && !resolvesCached(kind, referenceTargetAt(info, at))) dangling++;
    }
    checkIndex.danglingReferences += dangling - info.dangling;
    if (dangling > 0 && info.dangling === 0) checkIndex.danglingSet.add(info.block);
    else if (dangling === 0 && info.dangling > 0) checkIndex.danglingSet.delete(info.block);
    info.dangling = dangling;
}

// The reverse of the references, made when first needed (where an object is used, a renamed
// object) and then kept up to date with every change. It can also be made ahead in slices
// (makeReferrersUntil); a look-up before it is whole finishes it at once.
let referrersMadeUpTo = 0;

export function referrersOf(name) {
    if (checkIndex.referrers === null || referrersMadeUpTo < blocks.length) makeReferrersUntil(Infinity);
    return checkIndex.referrers.get(name) || noProblems;
}

// Goes on making the reverse index until it is whole (true) or the time `until` is past.
export function makeReferrersUntil(until) {
    if (checkIndex.referrers === null) {
        checkIndex.referrers = new Map();
        referrersMadeUpTo = 0;
    }
    while (referrersMadeUpTo < blocks.length) {
        const end = Math.min(blocks.length, referrersMadeUpTo + 512);
        for (; referrersMadeUpTo < end; referrersMadeUpTo++) {
            const block = blocks[referrersMadeUpTo];
            const info = blockCheck(block);
            if (info !== undefined) addReferrer(block, info);
        }
        if (performance.now() > until) break;
    }
    return referrersMadeUpTo >= blocks.length;
}

function addReferrer(block, info) {
    const referrers = checkIndex.referrers;
    if (referrers === null) return;
    for (let at = info.refFrom; at < info.refTo; at++) {
        const target = referenceTargetAt(info, at);
        const set = referrers.get(target);
        if (set === undefined) referrers.set(target, new Set([block]));
        else set.add(block);
    }
}

function removeReferrer(block, info) {
    const referrers = checkIndex.referrers;
    if (referrers === null) return;
    for (let at = info.refFrom; at < info.refTo; at++) {
        const target = referenceTargetAt(info, at);
        const set = referrers.get(target);
        if (set === undefined) continue;
        set.delete(block);
        if (set.size === 0) referrers.delete(target);
    }
}

// An object of one of these names came or went: the references to them are counted again.
function recountReferencesTo(names) {
    const recounted = new Set();
    for (const name of names) {
        if (name === '') continue;
        for (const block of referrersOf(name)) {
            if (recounted.has(block)) continue;
            recounted.add(block);
            const info = blockCheck(block);
            if (info !== undefined) countDangling(info);
        }
    }
}

// The full run, in two steps that the page may run in two tasks: the structure of every block,
// then the references and names. Each step visits the blocks once; the second works on the
// checks that the first made, which lie together in memory. Each step can also be run in slices
// (startFullCheck, continueFullCheck), while the list does not change.
export function checkStructureOfAll() {
    const job = startFullCheck();
    continueStructure(job, Infinity);
}

export function readReferencesOfAll() {
    const job = { step: 'references', next: 0 };
    startReferences(job);
    continueReferences(job, Infinity);
}

// A full run to be made in slices: { step, next, ... }.
export function startFullCheck() {
    const index = checkIndex;
    index.problemIds = new Map();
    index.problemBlocks = 0;
    index.problemSet = new Set();
    index.positionsStale = false;
    index.ran = false;
    index.structureRan = false;
    return { step: 'structure', next: 0 };
}

// Goes on with the run until it is done (true) or the time `until` (performance.now()) is past;
// gives the blocks done of the step it is in as job.next, of job.total.
export function continueFullCheck(job, until) {
    if (job.step === 'structure') {
        if (!continueStructure(job, until)) return false;
        job.step = 'references';
        job.next = 0;
        startReferences(job);
    }
    return continueReferences(job, until);
}

// Blocks are checked in runs of this many between two looks at the clock.
const checkRun = 256;

function continueStructure(job, until) {
    const count = blocks.length;
    job.total = count;
    let position = job.next;
    while (position < count) {
        const end = Math.min(count, position + checkRun);
        for (; position < end; position++) {
            const block = blocks[position];
            const info = structureCheck(block);
            info.position = position;
            setBlockCheck(block, info);
            if (info.problems.length > 0) countProblems(block, 1);
        }
        if (performance.now() > until) break;
    }
    job.next = position;
    if (position < count) return false;
    checkIndex.structureRan = true;
    return true;
}

function startReferences(job) {
    const index = checkIndex;
    index.danglingSet = new Set();
    index.duplicateNames = new Set();
    index.byName = new Map();
    index.referrers = null;
    index.danglingReferences = 0;
    index.duplicateBlocks = 0;
    index.ran = false;
    clearReferenceStore(blocks.length * 4);
    job.withReferences = [];
    job.sharedNames = new Set();
    job.counted = -1; // the references counted: -1 while they are still being read
}

function continueReferences(job, until) {
    const index = checkIndex;
    const count = blocks.length;
    job.total = count;
    // Names are set blindly (one operation on a table of tens of thousands); a name met again
    // shows as a table that did not grow, and the names met again get their lists afterwards.
    const byName = index.byName;
    let position = job.next;
    while (job.counted < 0 && position < count) {
        const end = Math.min(count, position + checkRun);
        for (; position < end; position++) {
            const block = blocks[position];
            const info = blockCheck(block);
            readReferences(info);
            if (info.nameKey !== '') {
                const size = byName.size;
                byName.set(info.nameKey, block);
                if (byName.size === size) job.sharedNames.add(info.nameKey);
            }
            if (info.refTo > info.refFrom) job.withReferences.push(info);
        }
        if (performance.now() > until) break;
    }
    job.next = position;
    if (position < count) return false;
    if (job.counted < 0) {
        const sharedNames = job.sharedNames;
        if (sharedNames.size > 0) {
            for (const name of sharedNames) byName.set(name, []);
            for (const block of blocks) {
                const name = blockCheck(block).nameKey;
                if (sharedNames.has(name)) byName.get(name).push(block);
            }
            for (const name of sharedNames) {
                const duplicates = duplicatesIn(byName.get(name));
                index.duplicateBlocks += duplicates;
                if (duplicates > 0) index.duplicateNames.add(name);
            }
        }
        job.counted = 0;
        job.resolved = referenceForms.map(() => new Map());
        if (performance.now() > until) return false;
    }
    const withReferences = job.withReferences;
    resolvedNames = job.resolved;
    while (job.counted < withReferences.length) {
        const end = Math.min(withReferences.length, job.counted + checkRun);
        for (; job.counted < end; job.counted++) countDangling(withReferences[job.counted]);
        if (performance.now() > until) break;
    }
    resolvedNames = null;
    if (job.counted < withReferences.length) return false;
    index.ran = true;
    return true;
}

// Brings a block's part of the index up to date with its texts (a block not seen before is
// added); gives whether anything changed.
export function updateBlockCheck(block) {
    const before = blockCheck(block);
    if (before === undefined) {
        const info = computeBlockCheck(block);
        setBlockCheck(block, info);
        checkIndex.positionsStale = true;
        if (info.problems.length > 0) countProblems(block, 1);
        changeNameList(info.nameKey, (list) => [...list, block]);
        addReferrer(block, info);
        countDangling(info);
        recountReferencesTo([info.nameKey]);
        return true;
    }
    if (before.type === (block.type || '') && before.name === (block.name || '') &&
        before.comments === (block.comments || '') && before.content === (block.content || '')) {
        return false;
    }
    const after = computeBlockCheck(block);
    after.position = before.position;
    releaseReferences(before);
    countProblems(block, (after.problems.length > 0) - (before.problems.length > 0));
    // The name lists read each block's type from its check: the old check leaves with the old
    // name, the new one comes with the new.
    const renamed = before.nameKey !== after.nameKey || before.type !== after.type;
    if (renamed) changeNameList(before.nameKey, (list) => list.filter((each) => each !== block));
    setBlockCheck(block, after);
    if (renamed) changeNameList(after.nameKey, (list) => [...list, block]);
    removeReferrer(block, before);
    addReferrer(block, after);
    checkIndex.danglingReferences -= before.dangling;
    if (before.dangling > 0) checkIndex.danglingSet.delete(block);
    countDangling(after);
    if (renamed) recountReferencesTo([before.nameKey, after.nameKey]);
    return true;
}

// A block that left the list.
export function forgetBlockCheck(block) {
    const info = blockCheck(block);
    if (info === undefined) return;
    checkIndex.positionsStale = true;
    if (info.problems.length > 0) countProblems(block, -1);
    changeNameList(info.nameKey, (list) => list.filter((each) => each !== block));
    removeReferrer(block, info);
    releaseReferences(info);
    checkIndex.danglingReferences -= info.dangling;
    checkIndex.danglingSet.delete(block);
    setBlockCheck(block, undefined);
    recountReferencesTo([info.nameKey]);
}

// The block's place in the list, for listing blocks in list order.
export function positionInList(block) {
    if (checkIndex.positionsStale) {
        blocks.forEach((each, position) => {
            const info = blockCheck(each);
            if (info !== undefined) info.position = position;
        });
        checkIndex.positionsStale = false;
    }
    const info = blockCheck(block);
    return info === undefined ? Infinity : info.position;
}

// The open block. findBlock walks the whole list; the checks ask at every keystroke,
// so the block found is kept while it is the open one and still checked (a deleted block loses
// its check, and a new block may take its id).
let openBlockKept = null;

export function findOpenBlock() {
    if (openBlockId === null) return undefined;
    const kept = openBlockKept;
    if (kept !== null && kept.id === openBlockId && blockCheck(kept) !== undefined) return kept;
    const block = findBlock(openBlockId);
    openBlockKept = block === undefined ? null : block;
    return block;
}

// Structure problems of a block as they stand now: the open block's as typed in the form.
export function currentProblems(block) {
    const live = checkIndex.live;
    if (live !== null && block.id === openBlockId && live.id === openBlockId) return live.problems;
    const info = blockCheck(block);
    return info === undefined ? noProblems : info.problems;
}

// The number of blocks with structure problems, the open block counted as typed.
export function blocksWithProblems() {
    let count = checkIndex.problemBlocks;
    const live = checkIndex.live;
    if (live !== null && live.id === openBlockId) {
        const block = findOpenBlock();
        const info = block && blockCheck(block);
        if (info) count += (live.problems.length > 0) - (info.problems.length > 0);
    }
    return count;
}

// The tree's mark for a block: '⚠' when it has structure problems (the open one as typed).
export function blockMarker(id) {
    const live = checkIndex.live;
    if (live !== null && id === openBlockId && live.id === id) return live.problems.length > 0 ? '⚠' : '';
    return checkIndex.problemIds.has(id) ? '⚠' : '';
}

// The objects that a reference names, in list order.
export function referencedBlocks(kind, target) {
    const fitting = blocksNamed(target).filter((block) => referenceFits(kind, blockCheck(block).type));
    return fitting.length < 2 ? fitting : fitting.sort((a, b) => positionInList(a) - positionInList(b));
}

// Whether a reference of each kind to this name opens this block: when objects share a name, the
// first of them in the list that the kind may name.
export function kindsNaming(block, name) {
    return referenceForms.map((form, kind) => referencedBlocks(kind, name)[0] === block);
}

// Where an object is referred to: [{ block, offset, kind, start }] in list and line order (offset:
// of the line's start in the block's content; start: of the name there). A reference counts for
// the object it opens (kindsNaming).
export function referencesTo(block) {
    const info = blockCheck(block);
    if (info === undefined || info.nameKey === '') return [];
    const name = info.nameKey;
    const namesThis = kindsNaming(block, name);
    const found = [];
    for (const referrer of inListOrder(referrersOf(name))) {
        const referring = blockCheck(referrer);
        for (let at = referring.refFrom; at < referring.refTo; at++) {
            const kind = referenceKindAt(at);
            if (namesThis[kind] && referenceNames(referring, at, name)) {
                found.push({ block: referrer, offset: referenceLineStartAt(at), kind, start: referenceStartAt(at) });
            }
        }
    }
    return found;
}

// Blocks of a set in list order, at most `limit`: a set that holds a good part of the list is
// read by walking the list (asking `holds` of each block, by default the set), a small one is
// sorted.
export function inListOrder(some, limit = Infinity, holds = null) {
    const size = some.size === undefined ? some.length : some.size;
    if (size * 16 > blocks.length) {
        const found = [];
        let test = holds;
        if (test === null) {
            const set = some instanceof Set ? some : new Set(some);
            test = (block) => set.has(block);
        }
        for (const block of blocks) {
            if (found.length >= limit) break;
            if (test(block)) found.push(block);
        }
        return found;
    }
    return [...some].sort((a, b) => positionInList(a) - positionInList(b)).slice(0, limit);
}
