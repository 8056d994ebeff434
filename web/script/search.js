// Find: the search behind the field above the tree (search-field.js), which filters the tree as
// the user types, by block name, by type or group caption, and by text inside the content (the
// matching line shown under the entry). Letter case does not count and "ё" matches "е".
//
// The index holds every block's name and content folded (lower case, ё as е) into one-byte text,
// in chunks of consecutive blocks of blocks: one chunk's names and contents are each one
// string, so a search is a few hundred indexOf calls over about a byte per character of the
// configuration, and never reads the block members themselves (with tens of thousands of blocks,
// a walk over the members costs milliseconds in cache misses alone). It is built in idle time
// after the load and follows the list through the store: a changed block has its chunk folded
// again, blocks added or removed are taken in or out when the list's length changes, and a sweep
// in idle time after every change refolds any chunk whose blocks differ from what it folded.
//
// The tree shows a result through onSearchResult; it runs the search again (refilterTreeNow,
// refilterTreeSoon) when the list changed under a filter.
import { contentText } from './content-field.js';
import { element } from './dom.js';
import { formName, onFormEdit } from './form.js';
import { isWhiteSpaceCode, trimWhiteSpace } from './language.js';
import { asHtmlText } from './markup.js';
import { probed } from './probe.js';
import { lastIndexAtMost } from './sorted.js';
import { blocks, findBlockIndex, openBlockId, subscribe } from './store.js';
import { treeBlockAt, treeGroupList, treeIndexOf, treePositionOf, treeSize } from './tree-groups.js';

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
// Chunks partition blocks in order: { members, base, names, nameStarts, contents,
// contentStarts, nameSources, contentSources }, base being the index in blocks of the first
// block. names/contents are null until folded; *Starts[k] is where block k begins in the folded
// text (blocks are joined by LF, which a query never holds, so a match never spans two blocks).
// EOF_COMMENTS members are folded as empty texts, which nothing matches.
let searchChunks = [];
let searchIndexMadeOf = { list: null, length: -1 };
let searchSweepNeeded = false;
// Counts every change of the folded texts or of the chunks: a search may build on the result of
// the one before only while the index stayed the same.
let searchIndexRevision = 0;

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

const searchedText = (block, key) => (block.type === 'EOF_COMMENTS' ? '' : block[key] || '');

function foldChunk(chunk) {
    searchIndexRevision++;
    chunk.nameSources = chunk.members.map((block) => searchedText(block, 'name'));
    chunk.contentSources = chunk.members.map((block) => searchedText(block, 'content'));
    const names = foldTexts(chunk.nameSources);
    const contents = foldTexts(chunk.contentSources);
    chunk.names = names.text;
    chunk.nameStarts = names.starts;
    chunk.contents = contents.text;
    chunk.contentStarts = contents.starts;
}

// Whether a folded chunk still holds what its blocks hold.
function chunkIsFresh(chunk) {
    if (chunk.names === null) return false;
    const members = chunk.members;
    for (let k = 0; k < members.length; k++) {
        if (searchedText(members[k], 'content') !== chunk.contentSources[k] ||
            searchedText(members[k], 'name') !== chunk.nameSources[k]) return false;
    }
    return true;
}

function newSearchChunk(members) {
    return { members, base: 0, names: null, nameStarts: null, contents: null, contentStarts: null,
             nameSources: null, contentSources: null };
}

// Makes the chunks follow blocks. A new list is cut into chunks anew. Otherwise the list
// changed by removals and by blocks added at its end (the editor's only ways): each chunk keeps
// the members still in place and the new members go to the end; should the list have changed in
// another way, the chunks are cut anew.
function syncSearchIndex() {
    if (searchIndexMadeOf.list === blocks && searchIndexMadeOf.length === blocks.length) return;
    if (searchIndexMadeOf.list !== blocks || !followRemovalsAndAdditions()) {
        searchChunks = [];
        for (let index = 0; index < blocks.length; index += searchChunkSize) {
            searchChunks.push(newSearchChunk(blocks.slice(index, index + searchChunkSize)));
        }
    }
    let base = 0;
    for (const chunk of searchChunks) {
        chunk.base = base;
        base += chunk.members.length;
    }
    searchIndexMadeOf = { list: blocks, length: blocks.length };
    searchIndexRevision++;
}

function followRemovalsAndAdditions() {
    let index = 0;
    for (const chunk of searchChunks) {
        const members = chunk.members;
        let kept = 0;
        for (let k = 0; k < members.length; k++) {
            if (index < blocks.length && blocks[index] === members[k]) {
                members[kept++] = members[k];
                index++;
            }
        }
        if (kept < members.length) {
            members.length = kept;
            chunk.names = null;
        }
    }
    searchChunks = searchChunks.filter((chunk) => chunk.members.length > 0);
    for (; index < blocks.length; index++) {
        let last = searchChunks.length > 0 ? searchChunks[searchChunks.length - 1] : null;
        if (last === null || last.members.length >= searchChunkSize) searchChunks.push((last = newSearchChunk([])));
        last.members.push(blocks[index]);
        last.names = null;
    }
    // Every block must now sit at its place: else the list changed in some other way.
    index = 0;
    for (const chunk of searchChunks) {
        for (const block of chunk.members) if (blocks[index++] !== block) return false;
    }
    return index === blocks.length;
}

// A block's name or content changed: its chunk is folded again before the next search.
function searchBlockChanged(block) {
    syncSearchIndex();
    let index = findBlockIndex(block.id);
    if (index >= 0 && blocks[index] !== block) index = blocks.indexOf(block);
    const chunk = index < 0 ? undefined : searchChunks[chunkAtIndex(index)];
    if (chunk !== undefined) chunk.names = null;
}

// The index follows every change of the list; the chunks not yet folded are folded in idle time.
subscribe((change) => {
    if (change.kind === 'changed' && change.changed.length > 0) {
        for (const block of change.changed) searchBlockChanged(block);
        searchIndexRevision++;
        searchSweepNeeded = true;
    }
    if (change.kind === 'changed' || change.kind === 'replaced') scheduleSearchIndexBuild();
});

// Whether every block is folded (the index built in idle time after the load is complete).
export function searchIndexFolded() {
    syncSearchIndex();
    return searchChunks.every((chunk) => chunk.names !== null);
}

function chunkAtIndex(index) {
    return lastIndexAtMost(searchChunks.length, (chunk) => searchChunks[chunk].base, index);
}

// Folds, in idle time, the chunks not folded yet; after a change also checks every chunk against
// its blocks (a change that no one reported is thus taken in soon).
let searchBuildScheduled = false;
function scheduleSearchIndexBuild() {
    if (searchBuildScheduled) return;
    searchBuildScheduled = true;
    const idle = window.requestIdleCallback || ((work) => setTimeout(() => work({ timeRemaining: () => 8 }), 1));
    let sweepFrom = -1;
    const step = (deadline) => {
        syncSearchIndex();
        if (searchSweepNeeded) {
            searchSweepNeeded = false;
            sweepFrom = 0;
        }
        let next = 0;
        while (deadline.timeRemaining() > 2) {
            while (next < searchChunks.length && searchChunks[next].names !== null) next++;
            if (next < searchChunks.length) {
                foldChunk(searchChunks[next]);
            } else if (sweepFrom >= 0 && sweepFrom < searchChunks.length) {
                if (!chunkIsFresh(searchChunks[sweepFrom])) foldChunk(searchChunks[sweepFrom]);
                sweepFrom++;
            } else {
                searchBuildScheduled = false;
                return;
            }
        }
        idle(step);
    };
    idle(step);
}

// Finds the query in one folded text of a chunk (its names or its contents) and marks, in
// job.hits, the tree position of each block that matches: -1 for a name, the offset of the first
// match for a content. Blocks already marked are passed over without searching them.
function scanFolded(chunk, text, starts, sources, job, inContent) {
    const query = job.folded;
    const hits = job.hits;
    const base = chunk.base;
    const count = starts.length - 1;
    let k = 0;
    for (;;) {
        while (k < count && (treePositionOf[base + k] < 0 || hits[treePositionOf[base + k]] !== -2)) k++;
        if (k >= count) return;
        let at = text.indexOf(query, starts[k]);
        if (at < 0) return;
        while (starts[k + 1] <= at) k++;
        const position = treePositionOf[base + k];
        if (position >= 0 && hits[position] === -2) {
            const offset = job.exact ? at - starts[k] : confirmedMatch(text, starts[k], starts[k + 1], at, sources[k], job);
            if (offset >= 0) hits[position] = inContent ? offset : -1;
        }
        k++;
    }
}

// A query with characters that folding merges is found on the folded text first and checked on
// the original: the offset in the block of the first match that holds, or -1.
function confirmedMatch(text, start, end, at, source, job) {
    const length = job.folded.length;
    for (; at >= 0 && at + length < end; at = text.indexOf(job.folded, at + 1)) {
        if (foldForSearch(source.substr(at - start, length)) === job.full) return at - start;
    }
    return -1;
}

// The offset of the query in one block's folded text, or -1.
function findInBlock(text, start, end, source, job) {
    const at = text.slice(start, end).indexOf(job.folded);
    if (at < 0) return -1;
    return job.exact ? at : confirmedMatch(text, start, end, start + at, source, job);
}

function scanSearchChunk(chunk, job) {
    if (chunk.names === null) foldChunk(chunk);
    scanFolded(chunk, chunk.names, chunk.nameStarts, chunk.nameSources, job, false);
    scanFolded(chunk, chunk.contents, chunk.contentStarts, chunk.contentSources, job, true);
}

// Searches one block given by its tree position (a candidate of a narrowed search).
function searchCandidate(position, job) {
    const index = treeIndexOf[position];
    const chunk = searchChunks[chunkAtIndex(index)];
    if (chunk.names === null) foldChunk(chunk);
    const k = index - chunk.base;
    if (findInBlock(chunk.names, chunk.nameStarts[k], chunk.nameStarts[k + 1], chunk.nameSources[k], job) >= 0) {
        job.hits[position] = -1;
        return;
    }
    const offset = findInBlock(chunk.contents, chunk.contentStarts[k], chunk.contentStarts[k + 1], chunk.contentSources[k], job);
    if (offset >= 0) job.hits[position] = offset;
}

// The open block is searched as its form shows it: what was typed there and not yet applied is found,
// and the offset of a match in its content is one in the content field's text.
let searchFormBlockId = null;

function searchOpenForm(job) {
    searchFormBlockId = null;
    if (openBlockId === null) return;
    const index = findBlockIndex(openBlockId);
    const position = index < 0 ? -1 : treePositionOf[index];
    if (position < 0) return;
    searchFormBlockId = openBlockId;
    const inName = findInText(formName(), job);
    const inContent = inName >= 0 ? -1 : findInText(contentText(), job);
    job.hits[position] = inName >= 0 ? -1 : inContent >= 0 ? inContent : -2;
}

function findInText(source, job) {
    const folded = foldTexts([source]);
    return findInBlock(folded.text, 0, folded.starts[1], source, job);
}

// Whether the offsets of this block's match are those of the content field (the block was open,
// searched as its form showed it) rather than of its stored content.
export function searchOffsetsInForm(block) {
    return block.id === searchFormBlockId;
}

// The content a match of this block lies in.
function searchedContent(block) {
    return searchOffsetsInForm(block) ? contentText() : block.content || '';
}

// Typing in the open block's form changes what it matches: the search runs again after a pause.
let formSearchTimer = 0;
onFormEdit((field) => {
    if (field === 'comments' || !searchInUse()) return;
    clearTimeout(formSearchTimer);
    formSearchTimer = setTimeout(() => {
        if (searchShownQuery !== '' && searchJob === null) startSearch(true);
    }, 200);
});

// The query as the field holds it, and as the tree shows it (the last search finished).
let searchShownQuery = '';
// The blocks that matched by name or content in the last complete search, with its query and the
// index revision it ran on. A query that extends it can only match among these blocks: when they
// are few, only they are searched.
let searchLastHits = null;
// Arrays of one element per tree position, kept and reused (a large new array costs a page fault
// per 4 KiB when first written): two for the results of searches, of which the tree shows one,
// and one for the copy in searchLastHits.
let searchHitBuffers = [];

// The results array that the tree shows, or null.
let searchShownHits = null;

// A results array, not the one the tree shows, all -2 (nothing found).
function freshHits(length) {
    if (searchHitBuffers.length === 0 || searchHitBuffers[0].length !== length) {
        searchHitBuffers = [new Int32Array(length), new Int32Array(length), new Int32Array(length)];
        searchLastHits = null;
    }
    const hits = searchHitBuffers[0] === searchShownHits ? searchHitBuffers[1] : searchHitBuffers[0];
    return hits.fill(-2);
}
let searchShownFull = '';

// The length of the query's matches that the tree shows, 0 while it shows no result.
export function searchMatchLength() {
    return searchShownFull.length;
}
let searchJob = null;
const searchSliceMs = 8;

// Search slices follow each other through a message channel (a chained setTimeout waits at least
// 4 ms each time); input and drawing still get their turn between two slices.
const searchSliceChannel = new MessageChannel();
searchSliceChannel.port1.onmessage = () => {
    if (searchJob !== null) continueSearch(searchJob, searchSliceMs);
};

function searchField() {
    return element('tree-search');
}

// The tree, told of each complete result: listener(shown, keepPlace), shown being for each tree
// position -2 (not shown), -1 (shown) or the offset in the block's content of the line to show
// under its entry; null for the whole tree.
let resultListener = () => {};

export function onSearchResult(listener) {
    resultListener = listener;
}

function tellResult(shown, keepPlace) {
    resultListener(shown, keepPlace);
}

function searchQueryOf(text) {
    return trimWhiteSpace(text.replace(/[\r\n]+/g, ' '));
}

// Starts a search for the field's text. The first slice runs at once; a longer search goes on in
// slices and a newer keystroke abandons it. The tree changes once, when the search is complete.
export function startSearch(keepPlace) {
    const query = searchQueryOf(searchField().value);
    searchJob = null;
    if (query === '') {
        searchShownQuery = '';
        searchShownFull = '';
        showSearchStatus();
        searchShownHits = null;
        tellResult(null, false);
        return;
    }
    syncSearchIndex();
    let folded = '';
    for (let i = 0; i < query.length; i++) folded += String.fromCharCode(searchFoldTable[query.charCodeAt(i)]);
    const full = foldForSearch(query);
    searchJob = { query, folded, full, keepPlace, exact: !folded.includes(String.fromCharCode(searchOtherChar)),
                  revision: searchIndexRevision, hits: freshHits(treeSize()),
                  candidates: narrowedCandidates(full), next: 0 };
    continueSearch(searchJob, searchSliceMs);
}

// The tree positions to search when the query extends the last one and few blocks matched that.
function narrowedCandidates(full) {
    const last = searchLastHits;
    if (last === null || last.revision !== searchIndexRevision || last.hits.length !== treeSize() ||
        !full.startsWith(last.full)) return null;
    let count = 0;
    for (let position = 0; position < last.hits.length; position++) if (last.hits[position] !== -2) count++;
    if (count > Math.max(64, last.hits.length / 4)) return null;
    const candidates = new Int32Array(count);
    count = 0;
    for (let position = 0; position < last.hits.length; position++) if (last.hits[position] !== -2) candidates[count++] = position;
    return candidates;
}

function continueSearch(job, sliceMs) {
    if (job !== searchJob) return;
    const until = performance.now() + sliceMs;
    const total = job.candidates !== null ? job.candidates.length : searchChunks.length;
    while (job.next < total) {
        if (job.candidates !== null) {
            searchCandidate(job.candidates[job.next++], job);
            if ((job.next & 255) !== 0) continue;
        } else {
            scanSearchChunk(searchChunks[job.next++], job);
        }
        if (performance.now() > until) break;
    }
    if (job.next < total) {
        element('tree-search-status').setAttribute('aria-busy', 'true');
        searchSliceChannel.port2.postMessage(null);
        return;
    }
    searchJob = null;
    searchOpenForm(job);
    searchHitBuffers[2].set(job.hits);
    searchLastHits = { full: job.full, revision: job.revision, hits: searchHitBuffers[2] };
    showSearchResult(job);
}

// Ends a search still in progress at once (Enter must open a result of the query typed).
export function finishPendingSearch() {
    if (searchJob !== null) continueSearch(searchJob, Infinity);
}

// The tree as the search shows it: a group whose caption matches keeps all its blocks, as does a
// type that matches; otherwise a block stays when its name or content does.
const showSearchResult = probed('showSearchResult', function showSearchResult(job) {
    const shown = job.hits;
    for (const group of treeGroupList) {
        const typesMatching = group.types.filter((type) => foldForSearch(type).includes(job.full));
        if (typesMatching.length === 0 && !foldForSearch(group.caption).includes(job.full)) continue;
        const all = typesMatching.length === group.types.length || foldForSearch(group.caption).includes(job.full);
        for (let position = group.start; position < group.end; position++) {
            if (shown[position] === -2 && (all || typesMatching.includes(treeBlockAt(position).type || ''))) shown[position] = -1;
        }
    }
    let count = 0;
    for (let position = 0; position < shown.length; position++) if (shown[position] !== -2) count++;
    searchShownQuery = job.query;
    searchShownFull = job.full;
    showSearchStatus(count);
    searchShownHits = shown;
    tellResult(shown, job.keepPlace);
});

// The status line says what was found; it is busy while a search runs in slices.
function showSearchStatus(count) {
    const status = element('tree-search-status');
    status.removeAttribute('aria-busy');
    status.classList.toggle('hidden', searchShownQuery === '');
    status.textContent = searchShownQuery === '' ? '' : count > 0 ? 'Найдено: ' + count : 'Ничего не найдено';
}

// Whether the search filters the tree or is about to.
export function searchInUse() {
    return searchShownQuery !== '' || searchJob !== null;
}

// Runs the search again for the same text, at once (blocks were added or removed: the rows shown
// must not name blocks that are gone) or soon (an applied edit may change what matches).
export function refilterTreeNow() {
    startSearch(true);
    finishPendingSearch();
}

let searchRefilterPending = false;
export function refilterTreeSoon() {
    if (searchRefilterPending) return;
    searchRefilterPending = true;
    setTimeout(() => {
        searchRefilterPending = false;
        if (searchShownQuery !== '' && searchJob === null) startSearch(true);
    }, 0);
}

// The markup of a name in the tree, with the query's matches marked while the tree is filtered.
export function searchNameHtml(name) {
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
export function searchLineHtml(block, offset) {
    const content = searchedContent(block);
    const at = Math.min(offset, content.length);
    const start = content.lastIndexOf('\n', at - 1) + 1;
    let end = content.indexOf('\n', at);
    if (end < 0) end = content.length;
    const line = content.slice(start, end).replace(/\r$/, '');
    let from = 0;
    while (from < line.length && isWhiteSpaceCode(line.charCodeAt(from))) from++;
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
