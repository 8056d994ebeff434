// What the checks found, in groups, for the "Проверка конфигурации" panel: references to objects
// that do not exist by what is missing and its name ("нет справочника «Номенклатура»"), structure
// problems by their reason, objects of one type sharing a name by that type and name. Each group
// counts its places and objects and gives its places in list order, each with its line.
//
// The groups of references are kept block by block, as the checks keep their index: after a full
// run of the checks they are built anew in short slices (updateReferenceGroups does a slice), and
// after a change only the blocks it touched are read again, with the blocks that name a name that
// came or went. Structure problems and shared names are few and are grouped when asked for.
import { blocksNamed, checkIndex, currentProblems, findOpenBlock, inListOrder, positionInList, referenceResolves,
    referrersOf } from './checks-index.js';
import { lineAtOffset } from './checks-scan.js';
import { blockCheck, referenceKindAt, referenceLineStartAt, referenceNames, referenceTargetAt } from './checks-store.js';
import { describeBlockProblem } from './checks-structure.js';
import { countText, placesInObjects } from './numbers.js';
import { referenceForms } from './reference-forms.js';
import { blocks, subscribe } from './store.js';

export const checkSectionKeys = ['structure', 'dangling', 'duplicates'];

const objectForms = ['объект', 'объекта', 'объектов'];

// What the reference groups were read from, kept on each block under a symbol (as its check is):
// { generation, info: the block's check then, pairs: [group key, count, ...] }.
const seenKey = Symbol('the reference groups read from the block');
const noPairs = Object.freeze([]);

const grouping = {
    // group key -> { key, section: 'dangling', what, name, places, blocks: Set, firstBlock, firstPair, first }
    groups: new Map(),
    // the set of blocks with dangling references of the full run the groups were built from: a full
    // run makes a new one, and the groups are then built anew
    from: null,
    generation: 0,
    // the blocks still to read, and how far the reading got; building: the queue is a full build
    queue: [],
    next: 0,
    building: false,
    // blocks changed or removed since they were read
    dirty: new Set(),
    // the groups in the order the panel lists them, or null when they changed since; the groups whose
    // first block left them
    sorted: null,
    missing: new Map(),
    placeless: new Set(),
};

const missingOfKind = referenceForms.map((form) => form.missing);

function groupKey(what, name) {
    return what + '\u0000' + name;
}

// The dangling references of a block's check as [group key, count, ...], in the order of their
// first place in the block.
const pairCounts = new Map(); // one block's counts while it is read

function referencePairs(info) {
    if (info === undefined || info.dangling === 0) return noPairs;
    const counts = pairCounts;
    counts.clear();
    for (let at = info.refFrom; at < info.refTo; at++) {
        const kind = referenceKindAt(at);
        const what = missingOfKind[kind];
        if (what === null) continue;
        const target = referenceTargetAt(info, at);
        if (referenceResolves(kind, target)) continue;
        const key = groupKey(what, target);
        counts.set(key, (counts.get(key) || 0) + 1);
    }
    const pairs = [];
    for (const [key, count] of counts) pairs.push(key, count);
    return pairs;
}

// Where a group's first place comes in the list: its first block and the order of the group's
// first place among those of that block (firstPair). A full build reads the blocks in list order;
// after a change a group's first block is compared with the block that joins it, and found again
// when it leaves (placeless).
function comesBefore(block, pairIndex, group) {
    if (block === group.firstBlock) return pairIndex < group.firstPair;
    return positionInList(block) < positionInList(group.firstBlock);
}

// `inOrder`: the blocks are read in list order (a full build).
function addPairs(block, pairs, inOrder) {
    const groups = grouping.groups;
    for (let index = 0; index < pairs.length; index += 2) {
        const key = pairs[index];
        let group = groups.get(key);
        if (group === undefined) {
            const split = key.indexOf('\u0000');
            group = { key, section: 'dangling', what: key.slice(0, split), name: key.slice(split + 1), places: 0,
                      blocks: new Set(), firstBlock: block, firstPair: index / 2 };
            groups.set(key, group);
        } else if (!inOrder && !grouping.placeless.has(group) && comesBefore(block, index / 2, group)) {
            group.firstBlock = block;
            group.firstPair = index / 2;
        }
        group.places += pairs[index + 1];
        group.blocks.add(block);
    }
}

function removePairs(block, pairs) {
    const groups = grouping.groups;
    for (let index = 0; index < pairs.length; index += 2) {
        const group = groups.get(pairs[index]);
        if (group === undefined) continue;
        group.places -= pairs[index + 1];
        group.blocks.delete(block);
        if (group.blocks.size === 0) {
            groups.delete(group.key);
            grouping.placeless.delete(group);
        } else if (group.firstBlock === block) {
            grouping.placeless.add(group);
        }
    }
}

// Reads the block's dangling references into the groups again (a removed block leaves them);
// `inOrder` as for addPairs.
function readBlock(block, inOrder) {
    const seen = block[seenKey];
    const before = seen !== undefined && seen.generation === grouping.generation ? seen.pairs : noPairs;
    if (before.length > 0) removePairs(block, before);
    const info = blockCheck(block);
    if (info === undefined) {
        delete block[seenKey];
    } else {
        const pairs = referencePairs(info);
        addPairs(block, pairs, inOrder);
        block[seenKey] = { generation: grouping.generation, info, pairs };
        if (pairs.length > 0) grouping.sorted = null;
    }
    if (before.length > 0) grouping.sorted = null;
}

function startFullBuild() {
    grouping.groups = new Map();
    grouping.generation++;
    grouping.from = checkIndex.danglingSet;
    grouping.queue = blocks.slice();
    grouping.next = 0;
    grouping.building = true;
    grouping.dirty.clear();
    grouping.sorted = null;
    grouping.placeless.clear();
}

// The names a change of a block made come or go: its name before and after, when they differ or
// the block came or went (or changed its type).
function namesChanged(before, after) {
    if (before !== undefined && after !== undefined && before.nameKey === after.nameKey && before.type === after.type) {
        return noPairs;
    }
    return [before?.nameKey, after?.nameKey].filter((name) => name !== undefined && name !== '');
}

// The blocks to read after changes: those changed or removed, and those that name a name that
// came or went, whose references may now resolve or no longer.
function blocksToReadAgain() {
    const again = new Set();
    for (const block of grouping.dirty) {
        again.add(block);
        const seen = block[seenKey];
        const before = seen !== undefined && seen.generation === grouping.generation ? seen.info : undefined;
        const after = blockCheck(block);
        if (before === after) continue;
        for (const name of namesChanged(before, after)) {
            for (const referrer of referrersOf(name)) again.add(referrer);
        }
    }
    grouping.dirty.clear();
    return [...again];
}

// Brings the groups of references up to date, in their order, for at most about `budget` ms; gives
// whether they are (false also while the full run of the checks is still to come). What a call
// leaves is done by the next: a call that read blocks for more than half its time leaves the
// order to the next one, and one that ordered them for longer than its time leaves the drawing, so
// that the panel is drawn in a task of its own.
export function updateReferenceGroups(budget) {
    if (!checkIndex.ran) return false;
    if (grouping.from !== checkIndex.danglingSet) startFullBuild();
    const start = performance.now();
    const until = start + budget;
    let read = false;
    for (;;) {
        if (grouping.next >= grouping.queue.length) {
            grouping.building = false;
            if (grouping.dirty.size === 0) break;
            grouping.queue = blocksToReadAgain();
            grouping.next = 0;
            continue;
        }
        // The clock is read after each batch of blocks.
        const end = Math.min(grouping.queue.length, grouping.next + 128);
        for (; grouping.next < end; grouping.next++) readBlock(grouping.queue[grouping.next], grouping.building);
        read = true;
        if (grouping.next < grouping.queue.length && performance.now() >= until) return false;
    }
    grouping.queue = [];
    grouping.next = 0;
    if (grouping.sorted === null) {
        if (read && performance.now() - start > budget / 2) return false;
        sortReferenceGroups();
        // After a long sort the panel is drawn in a task of its own.
        if (performance.now() - start > budget) return false;
    }
    return true;
}

// Whether the groups have been built since the last full run of the checks (they may still have
// changes to follow).
export function referenceGroupsBuilt() {
    return checkIndex.ran && grouping.from === checkIndex.danglingSet && !grouping.building;
}

// How far a full build of the reference groups got (0 to 1), or null when none is under way.
export function referenceGroupsProgress() {
    return grouping.building ? grouping.next / Math.max(1, grouping.queue.length) : null;
}

// Blocks changed or removed: read again with the next update. A change during a full build starts
// it again (a block read before the change may have named what the change removed). The page
// subscribes this module before the checks' run (main.js), so that a change is noted here before
// the checks tell the panel to draw it.
subscribe((change) => {
    if (change.kind === 'replaced' || change.kind === 'outlined' || change.kind === 'contents') {
        grouping.from = null;
        grouping.dirty.clear();
        return;
    }
    if (change.kind !== 'changed') return;
    if (grouping.building) {
        grouping.from = null;
        return;
    }
    for (const block of change.changed) grouping.dirty.add(block);
    for (const block of change.removed) grouping.dirty.add(block);
});

// The groups whose first block left them: that block is found again.
function placeGroups() {
    for (const group of grouping.placeless) {
        const [block] = inListOrder(group.blocks, 1);
        group.firstBlock = block;
        group.firstPair = block[seenKey].pairs.indexOf(group.key) / 2;
    }
    grouping.placeless.clear();
}

// The larger groups first; groups of one size in the order their first places come in the list
// (first: a number for that order).
function byWeight(a, b) {
    return b.places - a.places || a.first - b.first;
}

// The groups in the order the panel lists them, and how many places each thing missing has.
function sortReferenceGroups() {
    placeGroups();
    const sorted = [...grouping.groups.values()];
    const missing = new Map();
    for (const group of sorted) {
        group.first = positionInList(group.firstBlock) * 0x10000 + group.firstPair;
        missing.set(group.what, (missing.get(group.what) || 0) + group.places);
    }
    grouping.sorted = sorted.sort(byWeight);
    grouping.missing = missing;
}

// The groups of references to objects that do not exist as last brought up to date, in their order.
export function referenceGroups() {
    if (grouping.sorted === null) sortReferenceGroups();
    return grouping.sorted;
}

// How many references of those groups there are of each thing missing: Map what -> places.
export function missingTotals() {
    if (grouping.sorted === null) sortReferenceGroups();
    return grouping.missing;
}

// Groups of blocks listed in list order, by a key that `keyOf` gives for each block.
function groupsInListOrder(some, section, describe) {
    const groups = new Map();
    for (const block of inListOrder(some)) {
        const { key, what, name } = describe(block);
        let group = groups.get(key);
        if (group === undefined) {
            group = { key: section + '\u0000' + key, section, what, name, places: 0, blocks: [], first: groups.size };
            groups.set(key, group);
        }
        group.places++;
        group.blocks.push(block);
    }
    return [...groups.values()].sort(byWeight);
}

// The blocks with structure problems (the open one as typed), grouped by the reason of their first
// problem.
export function structureGroups() {
    const some = new Set(checkIndex.problemSet);
    const live = checkIndex.live;
    const open = live !== null ? findOpenBlock() : undefined;
    if (open !== undefined && live.id === open.id) {
        if (live.problems.length > 0) some.add(open);
        else some.delete(open);
    }
    return groupsInListOrder(some, 'structure', (block) => {
        const reason = currentProblems(block)[0].reason;
        return { key: reason, what: reason, name: null };
    });
}

// The objects that share their name with another of their type, grouped by type and name.
export function duplicateGroups() {
    const some = [];
    for (const name of checkIndex.duplicateNames) {
        const list = blocksNamed(name);
        for (const block of list) {
            const type = blockCheck(block).type;
            if (list.filter((each) => blockCheck(each).type === type).length > 1) some.push(block);
        }
    }
    return groupsInListOrder(some, 'duplicates', (block) => {
        const info = blockCheck(block);
        return { key: info.type + '\u0000' + info.nameKey, what: info.type, name: info.nameKey };
    });
}

// The group's number of objects.
export function objectsIn(group) {
    return group.section === 'dangling' ? group.blocks.size : group.places;
}

// The group's line in the panel: { what, count }, as "нет справочника «Номенклатура»" and
// "41 203 места в 9 812 объектах".
export function groupTitle(group) {
    switch (group.section) {
    case 'dangling':
        return { what: group.what + ' «' + group.name + '»', count: placesInObjects(group.places, objectsIn(group)) };
    case 'duplicates':
        return { what: group.what + ' «' + group.name + '»', count: countText(group.places, objectForms) + ' с этим именем' };
    default:
        return { what: group.what, count: countText(group.places, objectForms) };
    }
}

// The first `limit` places of a group in list and line order: [{ block, line, what, tip }] (line:
// of the content, or null for the object as a whole; tip: the longer description, if any).
export function placesOf(group, limit) {
    if (group.section === 'structure') {
        return group.blocks.slice(0, limit).map((block) => {
            const problem = currentProblems(block)[0];
            return { block, line: problem.line, what: problem.reason, tip: describeBlockProblem(block, problem) };
        });
    }
    if (group.section === 'duplicates') {
        return group.blocks.slice(0, limit).map((block) => ({
            block, line: null, what: 'то же имя у ' + group.places + ' объектов типа ' + group.what, tip: null }));
    }
    const places = [];
    const what = group.what + ' «' + group.name + '»';
    for (const block of inListOrder(group.blocks, limit)) {
        const info = blockCheck(block);
        if (info === undefined) continue;
        for (let at = info.refFrom; at < info.refTo && places.length < limit; at++) {
            const kind = referenceKindAt(at);
            if (missingOfKind[kind] !== group.what || !referenceNames(info, at, group.name) ||
                referenceResolves(kind, group.name)) continue;
            places.push({ block, line: lineAtOffset(info.content, referenceLineStartAt(at)), what, tip: null });
        }
    }
    return places;
}

// The kinds of remark the panel can be narrowed to, with how many remarks each holds: every
// section, and within the references each thing that is missing ("нет справочника"), larger first.
// `sections`: the groups of each section; `missing`: as missingTotals gives it. [{ value, section,
// what, count }]; value '' stands for all of them.
export function remarkKinds(sections, missing) {
    const total = (groups) => groups.reduce((sum, group) => sum + group.places, 0);
    const kinds = [{ value: '', section: null, what: null, count: 0 }];
    for (const section of checkSectionKeys) {
        const count = section === 'dangling' ? [...missing.values()].reduce((sum, places) => sum + places, 0)
            : total(sections[section]);
        kinds.push({ value: section, section, what: null, count });
        kinds[0].count += count;
        if (section !== 'dangling') continue;
        const byCount = [...missing].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
        for (const [what, places] of byCount) kinds.push({ value: 'missing:' + what, section, what, count: places });
    }
    return kinds;
}

// The section of a kind (a value of remarkKinds), or null for all of them.
export function sectionOfKind(kindValue) {
    if (kindValue === '') return null;
    return kindValue.startsWith('missing:') ? 'dangling' : kindValue;
}

// Whether a group is shown under the kind chosen.
export function groupShown(group, kindValue) {
    if (kindValue.startsWith('missing:')) return group.section === 'dangling' && group.what === kindValue.slice(8);
    const section = sectionOfKind(kindValue);
    return section === null || group.section === section;
}
