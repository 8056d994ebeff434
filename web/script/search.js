// Find: the search field above the tree filters the tree as the user types, by object name, by
// type or group caption, and by text inside the content (the matching line shown under the
// entry). Letter case does not count and "ё" matches "е". ↑/↓ move through the results, Enter
// opens one, Esc clears the filter; Ctrl+K (or "/" outside a text field) puts the focus in the
// field.
//
// The index holds every block's name and content folded (lower case, ё as е) into one-byte text,
// in chunks of consecutive blocks: one chunk's names and contents are each one string, so a
// search is a few hundred indexOf calls over about a byte per character of the configuration.
// It is built in idle time after the load and follows the list by itself: a chunk whose blocks
// were applied with changes is folded again at the next search, and blocks added or removed are
// taken in or out when the list's length changes (searchListChanged, called by the tree).
//
// For other code: searchListChanged() after blocks were added or removed (renderTree calls it);
// applied edits need no call (the index compares what it folded with the records).

// Folding: ASCII letters lowered, the 32 Cyrillic letters of either case to 0xE0..0xFF (а..я, in
// that order), Ё and ё to е, any other character above ASCII to 0x7F. A query of ASCII and
// Cyrillic alone is thus matched exactly on the folded text; a query with other characters
// (0x7F in its folded form) finds candidates there that are checked on the original text.
const searchOtherChar = 0x7f;
const searchFoldTable = (() => {
    const table = new Uint8Array(65536).fill(searchOtherChar);
    for (let code = 0; code < 128; code++) table[code] = code;
    for (let code = 65; code <= 90; code++) table[code] = code + 32;
    for (let code = 0x410; code <= 0x42f; code++) table[code] = 0xe0 + code - 0x410;
    for (let code = 0x430; code <= 0x44f; code++) table[code] = 0xe0 + code - 0x430;
    table[0x401] = table[0x451] = 0xe5;
    return table;
})();
// 'latin1' decodes the bytes 0xA0..0xFF and 0x00..0x7F to the same code points (windows-1252
// differs only at 0x80..0x9F, which folding never gives), so the text stays one byte a character.
const searchFoldDecoder = new TextDecoder('latin1');
let searchFoldBuffer = new Uint8Array(1 << 16);

// The full fold of short texts (queries, captions, candidates): any letter lowered, ё as е.
function foldForSearch(text) {
    return text.toLowerCase().replaceAll('ё', 'е');
}

const searchChunkSize = 512;
// Chunks: { records, names, nameStarts, contents, contentStarts, nameSources, contentSources }.
// names/contents are null until folded; *Starts[k] is where block k begins in the folded text
// (blocks are joined by LF, which a query never holds, so a match never spans two blocks).
let searchChunks = [];
const searchChunkOf = new WeakMap();
let searchIndexMadeOf = { list: null, length: -1 };

function foldTexts(texts) {
    let length = 0;
    for (const text of texts) length += text.length + 1;
    if (searchFoldBuffer.length < length) searchFoldBuffer = new Uint8Array(Math.max(length, searchFoldBuffer.length * 2));
    const buffer = searchFoldBuffer;
    const table = searchFoldTable;
    const starts = new Int32Array(texts.length + 1);
    let at = 0;
    for (let k = 0; k < texts.length; k++) {
        const text = texts[k];
        starts[k] = at;
        for (let i = 0; i < text.length; i++) buffer[at++] = table[text.charCodeAt(i)];
        buffer[at++] = 10;
    }
    starts[texts.length] = at;
    return { text: searchFoldDecoder.decode(buffer.subarray(0, at)), starts };
}

function foldChunk(chunk) {
    chunk.nameSources = chunk.records.map((record) => record.name || '');
    chunk.contentSources = chunk.records.map((record) => record.content || '');
    const names = foldTexts(chunk.nameSources);
    const contents = foldTexts(chunk.contentSources);
    chunk.names = names.text;
    chunk.nameStarts = names.starts;
    chunk.contents = contents.text;
    chunk.contentStarts = contents.starts;
}

// Folded again when a block of the chunk changed since it was folded (an applied edit).
function freshChunk(chunk) {
    if (chunk.names !== null) {
        const records = chunk.records;
        let stale = false;
        for (let k = 0; k < records.length && !stale; k++) {
            stale = (records[k].content || '') !== chunk.contentSources[k] || (records[k].name || '') !== chunk.nameSources[k];
        }
        if (!stale) return chunk;
    }
    foldChunk(chunk);
    return chunk;
}

function newSearchChunk() {
    const chunk = { records: [], names: null, nameStarts: null, contents: null, contentStarts: null,
                    nameSources: null, contentSources: null };
    searchChunks.push(chunk);
    return chunk;
}

function addToSearchIndex(record) {
    let chunk = searchChunks.length > 0 ? searchChunks[searchChunks.length - 1] : null;
    if (chunk === null || chunk.records.length >= searchChunkSize) chunk = newSearchChunk();
    chunk.records.push(record);
    chunk.names = null;
    searchChunkOf.set(record, chunk);
}

// Takes the blocks of configData in: all of them for a new list, else those added and removed.
function syncSearchIndex() {
    if (searchIndexMadeOf.list === configData && searchIndexMadeOf.length === configData.length) return;
    if (searchIndexMadeOf.list !== configData) {
        searchChunks = [];
        for (const record of configData) {
            if (record.type !== 'EOF_COMMENTS') addToSearchIndex(record);
        }
    } else {
        const present = new Set(configData);
        for (const chunk of searchChunks) {
            if (chunk.records.every((record) => present.has(record))) continue;
            chunk.records = chunk.records.filter((record) => present.has(record));
            chunk.names = null;
        }
        searchChunks = searchChunks.filter((chunk) => chunk.records.length > 0);
        for (const record of configData) {
            const chunk = searchChunkOf.get(record);
            if (record.type !== 'EOF_COMMENTS' && (chunk === undefined || !searchChunks.includes(chunk))) {
                addToSearchIndex(record);
            }
        }
    }
    searchIndexMadeOf = { list: configData, length: configData.length };
}

// Called when blocks were added or removed, or a new list was loaded: the index follows, the
// chunks not yet folded are folded in idle time.
function searchListChanged() {
    scheduleSearchIndexBuild();
}

let searchBuildScheduled = false;
function scheduleSearchIndexBuild() {
    if (searchBuildScheduled) return;
    searchBuildScheduled = true;
    const idle = window.requestIdleCallback || ((work) => setTimeout(() => work({ timeRemaining: () => 8 }), 1));
    const step = (deadline) => {
        syncSearchIndex();
        let next = searchChunks.findIndex((chunk) => chunk.names === null);
        while (next >= 0 && deadline.timeRemaining() > 2) {
            foldChunk(searchChunks[next]);
            next = searchChunks.findIndex((chunk, index) => index > next && chunk.names === null);
        }
        if (next >= 0) idle(step);
        else searchBuildScheduled = false;
    };
    idle(step);
}

// The block of a chunk at a position of its folded text.
function chunkBlockAt(starts, position) {
    let low = 0;
    let high = starts.length - 2;
    while (low < high) {
        const middle = (low + high + 1) >> 1;
        if (starts[middle] <= position) low = middle;
        else high = middle - 1;
    }
    return low;
}

// Finds the query in one folded text of a chunk; found maps each block matched to -1 (its name)
// or the offset of the first match in its content. Blocks already found are skipped.
function scanFolded(text, starts, sources, records, job, inContent) {
    const query = job.folded;
    let at = text.indexOf(query);
    while (at >= 0) {
        const k = chunkBlockAt(starts, at);
        const offset = at - starts[k];
        if (job.found.has(records[k])) {
            at = text.indexOf(query, starts[k + 1]);
        } else if (job.exact || foldForSearch(sources[k].substr(offset, query.length)) === job.full) {
            job.found.set(records[k], inContent ? offset : -1);
            at = text.indexOf(query, starts[k + 1]);
        } else {
            at = text.indexOf(query, at + 1);
        }
    }
}

function scanSearchChunk(chunk, job) {
    freshChunk(chunk);
    scanFolded(chunk.names, chunk.nameStarts, chunk.nameSources, chunk.records, job, false);
    scanFolded(chunk.contents, chunk.contentStarts, chunk.contentSources, chunk.records, job, true);
}

// The query as the field holds it, and as the tree shows it (the last search finished).
let searchShownQuery = '';
let searchShownFull = '';
let searchRound = 0;
let searchJob = null;
const searchSliceMs = 8;

// Search slices follow each other through a message channel (a chained setTimeout waits at least
// 4 ms each time); input and drawing still get their turn between two slices.
const searchSliceChannel = new MessageChannel();
searchSliceChannel.port1.onmessage = () => {
    if (searchJob !== null) continueSearch(searchJob, searchSliceMs);
};

function searchField() {
    return document.getElementById('tree-search');
}

function searchQueryOf(text) {
    return trimWhiteSpace(text.replace(/[\r\n]+/g, ' '));
}

// Starts a search for the field's text. The first slice runs at once; a longer search goes on in
// slices and a newer keystroke abandons it. The tree changes once, when the search is complete.
function startSearch(keepPlace) {
    const query = searchQueryOf(searchField().value);
    searchRound++;
    searchJob = null;
    if (query === '') {
        searchShownQuery = '';
        searchShownFull = '';
        showSearchStatus();
        if (treeFilterGroups !== null || treeCursor !== null) showTreeFilter(null, null);
        return;
    }
    syncSearchIndex();
    let folded = '';
    for (let i = 0; i < query.length; i++) folded += String.fromCharCode(searchFoldTable[query.charCodeAt(i)]);
    searchJob = { round: searchRound, query, folded, full: foldForSearch(query), keepPlace,
                  exact: !folded.includes(String.fromCharCode(searchOtherChar)), found: new Map(), next: 0 };
    continueSearch(searchJob, searchSliceMs);
}

function continueSearch(job, sliceMs) {
    if (job !== searchJob) return;
    const until = performance.now() + sliceMs;
    while (job.next < searchChunks.length) {
        scanSearchChunk(searchChunks[job.next++], job);
        if (performance.now() > until) break;
    }
    if (job.next < searchChunks.length) {
        searchSliceChannel.port2.postMessage(null);
        return;
    }
    searchJob = null;
    showSearchResult(job);
}

// Ends a search still in progress at once (Enter must open a result of the query typed).
function finishPendingSearch() {
    if (searchJob !== null) continueSearch(searchJob, Infinity);
}

// The groups of the tree with the blocks that match: a group whose caption matches keeps all its
// blocks, as does a type that matches; otherwise a block stays when its name or content does.
function showSearchResult(job) {
    const groups = [];
    const lines = new Map();
    const typeMatches = new Map();
    const typeMatch = (type) => {
        let match = typeMatches.get(type);
        if (match === undefined) typeMatches.set(type, (match = foldForSearch(type || '').includes(job.full)));
        return match;
    };
    let count = 0;
    for (const group of treeGroupList) {
        if (foldForSearch(group.caption).includes(job.full)) {
            groups.push(group);
            count += group.records.length;
            continue;
        }
        const shown = [];
        for (const record of group.records) {
            const offset = job.found.get(record);
            if (offset !== undefined) {
                shown.push(record);
                if (offset >= 0) lines.set(record, offset);
            } else if (typeMatch(record.type)) {
                shown.push(record);
            }
        }
        if (shown.length > 0) groups.push({ caption: group.caption, records: shown });
        count += shown.length;
    }
    searchShownQuery = job.query;
    searchShownFull = job.full;
    showSearchStatus(count);
    showTreeFilter(groups, lines, job.keepPlace);
}

function showSearchStatus(count) {
    const status = document.getElementById('tree-search-status');
    status.classList.toggle('hidden', searchShownQuery === '');
    status.textContent = searchShownQuery === '' ? '' : count > 0 ? 'Найдено: ' + count : 'Ничего не найдено';
}

// Runs the search again for the same text, at once (blocks were added or removed: the rows shown
// must not name blocks that are gone) or soon (an applied edit may change what matches).
function refilterTreeNow() {
    startSearch(true);
    finishPendingSearch();
}

let searchRefilterPending = false;
function refilterTreeSoon() {
    if (searchRefilterPending) return;
    searchRefilterPending = true;
    setTimeout(() => {
        searchRefilterPending = false;
        if (searchShownQuery !== '' && searchJob === null) startSearch(true);
    }, 0);
}

// The markup of a name in the tree, with the query's matches marked while the tree is filtered.
function searchNameHtml(name) {
    return markedHtml(name, searchShownFull === '' ? -1 : foldForSearch(name).indexOf(searchShownFull),
                      searchShownFull.length);
}

function markedHtml(text, at, length) {
    if (at < 0 || foldForSearch(text).length !== text.length) return asHtmlText(text);
    return asHtmlText(text.slice(0, at)) + '<mark>' + asHtmlText(text.slice(at, at + length)) + '</mark>' +
        asHtmlText(text.slice(at + length));
}

// The content line that matched, shown under an entry: trimmed, with the match marked, its start
// cut when the match lies far to the right.
function searchLineHtml(record, offset) {
    const content = record.content || '';
    const at = Math.min(offset, content.length);
    const start = content.lastIndexOf('\n', at - 1) + 1;
    let end = content.indexOf('\n', at);
    if (end < 0) end = content.length;
    const line = content.slice(start, end).replace(/\r$/, '');
    let from = 0;
    while (from < line.length && whiteSpace.has(line[from])) from++;
    const matchAt = at - start;
    let prefix = '';
    if (matchAt - from > 24) {
        from = matchAt - 12;
        prefix = '…';
    }
    const shown = line.slice(from);
    const found = foldForSearch(shown).indexOf(searchShownFull);
    return '<div class="tree-match-line">' + asHtmlText(prefix) + markedHtml(shown, found, searchShownFull.length) + '</div>';
}

// Puts the caret on the match in the content field of the block just opened, and scrolls the
// field so that the line is in sight.
function showSearchMatchInEditor(record, offset) {
    const content = element('edit-content');
    if (activeBlockId !== record.id) return;
    const before = (record.content || '').slice(0, offset).replace(/\r\n?/g, '\n');
    const at = Math.min(before.length, content.value.length);
    const length = searchShownFull.length;
    const lines = before.split('\n').length - 1;
    const lineHeight = parseFloat(getComputedStyle(content).lineHeight) || 17;
    content.scrollTop = Math.max(0, lines * lineHeight - content.clientHeight / 3);
    content.setSelectionRange(at, Math.min(at + length, content.value.length));
}

// Opens the entry under the keyboard's cursor (or the first result), keeping the focus in the
// search field, so that ↓ and Enter go on to the next result.
function openSearchCursor() {
    finishPendingSearch();
    const record = treeCursor !== null ? treeCursor : firstTreeEntry();
    if (record === null) return;
    setTreeCursor(record);
    openBlock(record.id);
    if (treeMatchLines.has(record)) showSearchMatchInEditor(record, treeMatchLines.get(record));
}

function clearSearch() {
    const field = searchField();
    if (field.value === '' && treeCursor === null) {
        field.blur();
        return;
    }
    field.value = '';
    startSearch(false);
}

function onSearchKey(event) {
    if (event.isComposing) return;
    switch (event.key) {
    case 'ArrowDown':
    case 'ArrowUp':
        finishPendingSearch();
        moveTreeCursor(event.key === 'ArrowDown' ? 1 : -1);
        break;
    case 'Enter':
        openSearchCursor();
        break;
    case 'Escape':
        clearSearch();
        break;
    default:
        return;
    }
    event.preventDefault();
}

// Ctrl+K (⌘K) anywhere, or "/" outside a text field, puts the focus in the search field, unless
// a dialog covers the page.
function isTextField(node) {
    return node !== null && (node.isContentEditable || node.tagName === 'TEXTAREA' || node.tagName === 'SELECT' ||
        (node.tagName === 'INPUT' && !['button', 'checkbox', 'radio', 'submit', 'reset'].includes(node.type)));
}

function onSearchShortcut(event) {
    const combination = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey &&
        (event.code === 'KeyK' || event.key === 'k' || event.key === 'K');
    const slash = event.key === '/' && !event.ctrlKey && !event.metaKey && !event.altKey && !isTextField(event.target);
    if (!combination && !slash) return;
    if (document.querySelector('.modal-overlay:not(.hidden)') !== null) return;
    event.preventDefault();
    const field = searchField();
    field.focus();
    field.select();
}

searchField().addEventListener('input', () => startSearch(false));
searchField().addEventListener('keydown', onSearchKey);
document.addEventListener('keydown', onSearchShortcut);
