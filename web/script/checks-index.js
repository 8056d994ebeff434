// What the checks know of the whole configuration, kept up to date record by record: each block's
// structure problems and references, the objects by name, and the totals the sidebar shows. A
// full run after the load builds it; an applied, created or deleted block then updates only what
// that block touches.
//
// Each record carries its check under a symbol: JSON.stringify leaves symbol keys out, so the
// export sends the records as they were, and no table of tens of thousands of objects is hashed.

const recordCheckKey = Symbol('structure and references of the record');
const noProblems = Object.freeze([]);

const checkIndex = {
    // the structure of every record checked (the first step of the full run), and everything
    // (the second step: references and names)
    structureRan: false,
    ran: false,
    // ids of the records whose stored texts have structure problems -> how many such records
    problemIds: new Map(),
    problemRecords: 0,
    // the records with structure problems, with references to no object, and the names that two
    // objects of one type share: what the panel lists, without walking the whole list
    problemSet: new Set(),
    danglingSet: new Set(),
    duplicateNames: new Set(),
    // object name (words joined by single spaces) -> the record that bears it, or a list of them
    byName: new Map(),
    // target name -> the records whose content refers to it; made when first needed, then kept
    referrers: null,
    danglingReferences: 0,
    duplicateRecords: 0,
    // the structure problems of the open block's form as typed: { id, problems }, or null
    live: null,
    // whether the positions in configData that the checks hold are out of date (records came or went)
    positionsStale: true,
};

// { record, type, name, comments, content, problems, refFrom, refTo, nameKey, dangling } of a
// record, or undefined before it was checked. Its references are those of referenceStore from
// refFrom to refTo, read from `content` (lineAtOffset gives a reference's line).
function recordCheck(record) {
    return record[recordCheckKey];
}

// The check of a record's structure; its references and name key are read by readReferences.
function structureCheck(record) {
    return {
        record,
        type: record.type || '', name: record.name || '', comments: record.comments || '', content: record.content || '',
        problems: structureProblemsOf(record),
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
    info.nameKey = info.type === 'EOF_COMMENTS' ? '' : objectNameKey(info.name);
}

function computeRecordCheck(record) {
    const info = structureCheck(record);
    readReferences(info);
    return info;
}

// The records that bear a name. The table holds a record itself, or a list when several share
// the name: most names are borne once, and a list for each would cost more than the table.
function recordsNamed(name) {
    const named = checkIndex.byName.get(name);
    return named === undefined ? noProblems : Array.isArray(named) ? named : [named];
}

function countProblems(record, change) {
    if (change === 0) return;
    const id = record.id;
    const count = (checkIndex.problemIds.get(id) || 0) + change;
    if (count > 0) checkIndex.problemIds.set(id, count);
    else checkIndex.problemIds.delete(id);
    checkIndex.problemRecords += change;
    if (change > 0) checkIndex.problemSet.add(record);
    else checkIndex.problemSet.delete(record);
}

// How many records of a name's list share their type with another: the duplicates it holds.
function duplicatesIn(list) {
    if (list.length < 2) return 0;
    const byType = new Map();
    for (const record of list) {
        const type = recordCheck(record).type;
        byType.set(type, (byType.get(type) || 0) + 1);
    }
    let duplicates = 0;
    for (const count of byType.values()) if (count > 1) duplicates += count;
    return duplicates;
}

// Changes the records that bear a name (`change` gives the new list from the old one), keeping
// the count of duplicates.
function changeNameList(key, change) {
    if (key === '') return;
    checkIndex.duplicateRecords -= duplicatesIn(recordsNamed(key));
    const list = change([...recordsNamed(key)]);
    if (list.length === 0) checkIndex.byName.delete(key);
    else checkIndex.byName.set(key, list.length === 1 ? list[0] : list);
    const duplicates = duplicatesIn(list);
    checkIndex.duplicateRecords += duplicates;
    if (duplicates > 0) checkIndex.duplicateNames.add(key);
    else checkIndex.duplicateNames.delete(key);
}

function referenceResolves(kind, target) {
    const named = checkIndex.byName.get(target);
    if (named !== undefined) {
        if (!Array.isArray(named)) {
            if (referenceFits(kind, recordCheck(named).type)) return true;
        } else {
            for (const record of named) {
                if (referenceFits(kind, recordCheck(record).type)) return true;
            }
        }
    }
    return isSystemObject(target);
}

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

function countDangling(info) {
    let dangling = 0;
    for (let at = info.refFrom; at < info.refTo; at++) {
        if (!resolvesCached(referenceKindAt(at), referenceTargetAt(info, at))) dangling++;
    }
    checkIndex.danglingReferences += dangling - info.dangling;
    if (dangling > 0 && info.dangling === 0) checkIndex.danglingSet.add(info.record);
    else if (dangling === 0 && info.dangling > 0) checkIndex.danglingSet.delete(info.record);
    info.dangling = dangling;
}

// The reverse of the references, made when first needed (where an object is used, a renamed
// object) and then kept up to date with every change.
function referrersOf(name) {
    if (checkIndex.referrers === null) {
        checkIndex.referrers = new Map();
        for (const record of configData) {
            const info = recordCheck(record);
            if (info !== undefined) addReferrer(record, info);
        }
    }
    return checkIndex.referrers.get(name) || noProblems;
}

function addReferrer(record, info) {
    const referrers = checkIndex.referrers;
    if (referrers === null) return;
    for (let at = info.refFrom; at < info.refTo; at++) {
        const target = referenceTargetAt(info, at);
        const set = referrers.get(target);
        if (set === undefined) referrers.set(target, new Set([record]));
        else set.add(record);
    }
}

function removeReferrer(record, info) {
    const referrers = checkIndex.referrers;
    if (referrers === null) return;
    for (let at = info.refFrom; at < info.refTo; at++) {
        const target = referenceTargetAt(info, at);
        const set = referrers.get(target);
        if (set === undefined) continue;
        set.delete(record);
        if (set.size === 0) referrers.delete(target);
    }
}

// An object of one of these names came or went: the references to them are counted again.
function recountReferencesTo(names) {
    const recounted = new Set();
    for (const name of names) {
        if (name === '') continue;
        for (const record of referrersOf(name)) {
            if (recounted.has(record)) continue;
            recounted.add(record);
            const info = recordCheck(record);
            if (info !== undefined) countDangling(info);
        }
    }
}

// The full run, in two steps that the page may run in two tasks: the structure of every record,
// then the references and names. Each step visits the records once; the second works on the
// checks that the first made, which lie together in memory.
function checkStructureOfAll() {
    const index = checkIndex;
    index.problemIds = new Map();
    index.problemRecords = 0;
    index.problemSet = new Set();
    index.positionsStale = false;
    index.ran = false;
    let position = 0;
    for (const record of configData) {
        const info = structureCheck(record);
        info.position = position++;
        record[recordCheckKey] = info;
        if (info.problems.length > 0) countProblems(record, 1);
    }
    index.structureRan = true;
}

function readReferencesOfAll() {
    const index = checkIndex;
    index.danglingSet = new Set();
    index.duplicateNames = new Set();
    index.byName = new Map();
    index.referrers = null;
    index.danglingReferences = 0;
    index.duplicateRecords = 0;
    clearReferenceStore(configData.length * 4);
    const withReferences = [];
    // Names are set blindly (one operation on a table of tens of thousands); a name met again
    // shows as a table that did not grow, and the names met again get their lists afterwards.
    const byName = index.byName;
    const sharedNames = new Set();
    for (const record of configData) {
        const info = record[recordCheckKey];
        readReferences(info);
        if (info.nameKey !== '') {
            const size = byName.size;
            byName.set(info.nameKey, record);
            if (byName.size === size) sharedNames.add(info.nameKey);
        }
        if (info.refTo > info.refFrom) withReferences.push(info);
    }
    if (sharedNames.size > 0) {
        for (const name of sharedNames) byName.set(name, []);
        for (const record of configData) {
            const name = record[recordCheckKey].nameKey;
            if (sharedNames.has(name)) byName.get(name).push(record);
        }
        for (const name of sharedNames) {
            const duplicates = duplicatesIn(byName.get(name));
            index.duplicateRecords += duplicates;
            if (duplicates > 0) index.duplicateNames.add(name);
        }
    }
    resolvedNames = referenceKinds.map(() => new Map());
    for (const info of withReferences) countDangling(info);
    resolvedNames = null;
    index.ran = true;
}

// Brings a record's part of the index up to date with its texts (a record not seen before is
// added); gives whether anything changed.
function updateRecordCheck(record) {
    const before = recordCheck(record);
    if (before === undefined) {
        const info = computeRecordCheck(record);
        record[recordCheckKey] = info;
        checkIndex.positionsStale = true;
        if (info.problems.length > 0) countProblems(record, 1);
        changeNameList(info.nameKey, (list) => [...list, record]);
        addReferrer(record, info);
        countDangling(info);
        recountReferencesTo([info.nameKey]);
        return true;
    }
    if (before.type === (record.type || '') && before.name === (record.name || '') &&
        before.comments === (record.comments || '') && before.content === (record.content || '')) {
        return false;
    }
    const after = computeRecordCheck(record);
    after.position = before.position;
    releaseReferences(before);
    countProblems(record, (after.problems.length > 0) - (before.problems.length > 0));
    // The name lists read each record's type from its check: the old check leaves with the old
    // name, the new one comes with the new.
    const renamed = before.nameKey !== after.nameKey || before.type !== after.type;
    if (renamed) changeNameList(before.nameKey, (list) => list.filter((each) => each !== record));
    record[recordCheckKey] = after;
    if (renamed) changeNameList(after.nameKey, (list) => [...list, record]);
    removeReferrer(record, before);
    addReferrer(record, after);
    checkIndex.danglingReferences -= before.dangling;
    if (before.dangling > 0) checkIndex.danglingSet.delete(record);
    countDangling(after);
    if (renamed) recountReferencesTo([before.nameKey, after.nameKey]);
    return true;
}

// A record that left configData.
function forgetRecordCheck(record) {
    const info = recordCheck(record);
    if (info === undefined) return;
    checkIndex.positionsStale = true;
    if (info.problems.length > 0) countProblems(record, -1);
    changeNameList(info.nameKey, (list) => list.filter((each) => each !== record));
    removeReferrer(record, info);
    releaseReferences(info);
    checkIndex.danglingReferences -= info.dangling;
    checkIndex.danglingSet.delete(record);
    delete record[recordCheckKey];
    recountReferencesTo([info.nameKey]);
}

// The record's place in configData, for listing records in list order.
function positionInConfig(record) {
    if (checkIndex.positionsStale) {
        configData.forEach((each, position) => {
            const info = recordCheck(each);
            if (info !== undefined) info.position = position;
        });
        checkIndex.positionsStale = false;
    }
    const info = recordCheck(record);
    return info === undefined ? Infinity : info.position;
}

// The record of the open block. findBlock walks the whole list; the checks ask at every keystroke,
// so the record found is kept while it is the open one and still checked (a deleted record loses
// its check, and a new record may take its id).
let openRecordKept = null;

function openRecord() {
    if (activeBlockId === null) return undefined;
    const kept = openRecordKept;
    if (kept !== null && kept.id === activeBlockId && recordCheck(kept) !== undefined) return kept;
    const record = findBlock(activeBlockId);
    openRecordKept = record === undefined ? null : record;
    return record;
}

// Structure problems of a record as they stand now: the open block's as typed in the form.
function currentProblems(record) {
    const live = checkIndex.live;
    if (live !== null && record.id === activeBlockId && live.id === activeBlockId) return live.problems;
    const info = recordCheck(record);
    return info === undefined ? noProblems : info.problems;
}

// The number of blocks with structure problems, the open block counted as typed.
function blocksWithProblems() {
    let count = checkIndex.problemRecords;
    const live = checkIndex.live;
    if (live !== null && live.id === activeBlockId) {
        const record = openRecord();
        const info = record && recordCheck(record);
        if (info) count += (live.problems.length > 0) - (info.problems.length > 0);
    }
    return count;
}

// The tree's mark for a block: '⚠' when it has structure problems (the open one as typed).
function blockMarker(id) {
    const live = checkIndex.live;
    if (live !== null && id === activeBlockId && live.id === id) return live.problems.length > 0 ? '⚠' : '';
    return checkIndex.problemIds.has(id) ? '⚠' : '';
}

// The objects that a reference names, in list order.
function referencedRecords(kind, target) {
    const fitting = recordsNamed(target).filter((record) => referenceFits(kind, recordCheck(record).type));
    return fitting.length < 2 ? fitting : fitting.sort((a, b) => positionInConfig(a) - positionInConfig(b));
}

// Where an object is referred to: [{ record, offset, kind }] in list and line order (offset: of
// the line's start in the record's content). A reference counts for the object it opens: when
// objects share a name, the first of them in the list.
function referencesTo(record) {
    const info = recordCheck(record);
    if (info === undefined || info.nameKey === '') return [];
    const name = info.nameKey;
    const namesThis = referenceKinds.map((kind, index) => referencedRecords(index, name)[0] === record);
    const found = [];
    for (const referrer of inListOrder(referrersOf(name))) {
        const referring = recordCheck(referrer);
        for (let at = referring.refFrom; at < referring.refTo; at++) {
            const kind = referenceKindAt(at);
            if (namesThis[kind] && referenceNames(referring, at, name)) {
                found.push({ record: referrer, offset: referenceLineStartAt(at), kind });
            }
        }
    }
    return found;
}

// Records of a set in list order, at most `limit`: a set that holds a good part of the list is
// read by walking the list (asking `holds` of each record, by default the set), a small one is
// sorted.
function inListOrder(records, limit = Infinity, holds = null) {
    const size = records.size === undefined ? records.length : records.size;
    if (size * 16 > configData.length) {
        const found = [];
        let test = holds;
        if (test === null) {
            const set = records instanceof Set ? records : new Set(records);
            test = (record) => set.has(record);
        }
        for (const record of configData) {
            if (found.length >= limit) break;
            if (test(record)) found.push(record);
        }
        return found;
    }
    return [...records].sort((a, b) => positionInConfig(a) - positionInConfig(b)).slice(0, limit);
}
