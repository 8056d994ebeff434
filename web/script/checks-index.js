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
    ran: false,
    // ids of the records whose stored texts have structure problems -> how many such records
    problemIds: new Map(),
    problemRecords: 0,
    // object name (words joined by single spaces) -> the records that bear it
    byName: new Map(),
    danglingReferences: 0,
    duplicateRecords: 0,
    // the structure problems of the open block's form as typed: { id, problems }, or null
    live: null,
    // record -> position in configData, rebuilt when records come or go
    positions: null,
};

// { type, name, comments, content, problems, references, nameKey, dangling } of a record, or
// undefined before it was checked. references: kind, offset of the line's start in content,
// target name, kind, ... (lineAtOffset gives the line).
function recordCheck(record) {
    return record[recordCheckKey];
}

function computeRecordCheck(record) {
    const type = record.type || '';
    const scan = scanRecord(record);
    return {
        type, name: record.name || '', comments: record.comments || '', content: record.content || '',
        problems: scan.problems.length === 0 ? noProblems : scan.problems,
        references: scan.references,
        nameKey: type === 'EOF_COMMENTS' ? '' : objectNameKey(record.name),
        dangling: 0,
    };
}

function countProblemId(id, change) {
    const count = (checkIndex.problemIds.get(id) || 0) + change;
    if (count > 0) checkIndex.problemIds.set(id, count);
    else checkIndex.problemIds.delete(id);
    checkIndex.problemRecords += change;
}

// How many records of a name's list share their type with another: the duplicates it holds.
function duplicatesIn(list) {
    if (list === undefined || list.length < 2) return 0;
    const byType = new Map();
    for (const record of list) {
        const type = recordCheck(record).type;
        byType.set(type, (byType.get(type) || 0) + 1);
    }
    let duplicates = 0;
    for (const count of byType.values()) if (count > 1) duplicates += count;
    return duplicates;
}

function changeNameList(key, change) {
    if (key === '') return;
    const before = checkIndex.byName.get(key);
    checkIndex.duplicateRecords -= duplicatesIn(before);
    const list = change(before || []);
    if (list.length > 0) checkIndex.byName.set(key, list);
    else checkIndex.byName.delete(key);
    checkIndex.duplicateRecords += duplicatesIn(list);
}

function referenceResolves(kind, target) {
    const list = checkIndex.byName.get(target);
    if (list !== undefined) {
        for (const record of list) {
            if (referenceFits(kind, recordCheck(record).type)) return true;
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
    const references = info.references;
    let dangling = 0;
    for (let at = 0; at < references.length; at += 3) {
        if (!resolvesCached(references[at], references[at + 2])) dangling++;
    }
    checkIndex.danglingReferences += dangling - info.dangling;
    info.dangling = dangling;
}

// An object of one of these names came or went: the references to them are counted again. All
// references are looked at; comparing names costs less than keeping an index of who refers to
// whom up to date.
function recountReferencesTo(names) {
    const wanted = names.filter((name) => name !== '');
    if (wanted.length === 0) return;
    for (const record of configData) {
        const info = recordCheck(record);
        if (info === undefined) continue;
        const references = info.references;
        for (let at = 2; at < references.length; at += 3) {
            if (wanted.includes(references[at])) {
                countDangling(info);
                break;
            }
        }
    }
}

// The full run: every record of configData checked once. The records are visited once; the
// second step works on the checks just made, which lie together in memory.
function buildCheckIndex() {
    const index = checkIndex;
    index.problemIds = new Map();
    index.problemRecords = 0;
    index.byName = new Map();
    index.danglingReferences = 0;
    index.duplicateRecords = 0;
    index.positions = null;
    const withReferences = [];
    for (const record of configData) {
        const info = computeRecordCheck(record);
        record[recordCheckKey] = info;
        if (info.problems.length > 0) countProblemId(record.id, 1);
        if (info.nameKey !== '') {
            const list = index.byName.get(info.nameKey);
            if (list === undefined) index.byName.set(info.nameKey, [record]);
            else list.push(record);
        }
        if (info.references.length > 0) withReferences.push(info);
    }
    for (const list of index.byName.values()) {
        if (list.length > 1) index.duplicateRecords += duplicatesIn(list);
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
        checkIndex.positions = null;
        if (info.problems.length > 0) countProblemId(record.id, 1);
        changeNameList(info.nameKey, (list) => [...list, record]);
        countDangling(info);
        recountReferencesTo([info.nameKey]);
        return true;
    }
    if (before.type === (record.type || '') && before.name === (record.name || '') &&
        before.comments === (record.comments || '') && before.content === (record.content || '')) {
        return false;
    }
    const after = computeRecordCheck(record);
    countProblemId(record.id, (after.problems.length > 0) - (before.problems.length > 0));
    // The name lists read each record's type from its check: the old check leaves with the old
    // name, the new one comes with the new.
    const renamed = before.nameKey !== after.nameKey || before.type !== after.type;
    if (renamed) changeNameList(before.nameKey, (list) => list.filter((each) => each !== record));
    record[recordCheckKey] = after;
    if (renamed) changeNameList(after.nameKey, (list) => [...list, record]);
    countDangling(after);
    checkIndex.danglingReferences -= before.dangling;
    if (renamed) recountReferencesTo([before.nameKey, after.nameKey]);
    return true;
}

// A record that left configData.
function forgetRecordCheck(record) {
    const info = recordCheck(record);
    if (info === undefined) return;
    checkIndex.positions = null;
    if (info.problems.length > 0) countProblemId(record.id, -1);
    changeNameList(info.nameKey, (list) => list.filter((each) => each !== record));
    checkIndex.danglingReferences -= info.dangling;
    delete record[recordCheckKey];
    recountReferencesTo([info.nameKey]);
}

function positionInConfig(record) {
    if (checkIndex.positions === null) {
        checkIndex.positions = new Map();
        configData.forEach((each, position) => checkIndex.positions.set(each, position));
    }
    const position = checkIndex.positions.get(record);
    return position === undefined ? Infinity : position;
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
        const record = findBlock(activeBlockId);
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
    const list = checkIndex.byName.get(target) || [];
    return list.filter((record) => referenceFits(kind, recordCheck(record).type))
        .sort((a, b) => positionInConfig(a) - positionInConfig(b));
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
    for (const referrer of configData) {
        const references = referrer[recordCheckKey]?.references;
        if (references === undefined) continue;
        for (let at = 2; at < references.length; at += 3) {
            if (references[at] === name && namesThis[references[at - 2]]) {
                found.push({ record: referrer, offset: references[at - 1], kind: references[at - 2] });
            }
        }
    }
    return found;
}
