// The tree in the sidebar: group titles with their counts and the block entries under them; a
// click on a title opens the group's cards, on an entry its block.
//
// The tree is a virtual list. Its rows (one per group title and per entry, filtered by the
// search when a filter is set) live in treeRows; only the rows near the visible part of #tree are
// in the document, between two spacers that stand in for the rows above and below. Every row has
// a fixed height taken from the style sheet, so the place of any row is known without drawing it.
// Scrolling draws the rows that come into view; opening, applying and renaming redraw the drawn
// rows only.
//
// For other code:
//   renderTree()          brings the tree in line with configData (cheap when only names, contents
//                         or the open block changed; regroups when blocks were added or removed)
//   refreshTreeRows()     redraws the drawn rows, e.g. when their decorations (blockMarker) change
//   revealTreeBlock(id)   scrolls the tree so that the entry of that block is in sight

// The groups of the whole list, [{ caption, records }], in the order in which the captions first
// appear in configData, records in list order; and what they were made from.
let treeGroupList = [];
let treeGroupsMadeOf = { list: null, length: -1 };
// The change count of configData (changeRevision) that the tree last saw.
let treeSeenRevision = -1;
// The groups shown while the search filters the tree (same shape as treeGroupList), else null.
let treeFilterGroups = null;
// Content matches shown under their entries while filtering: record -> offset in its content.
let treeMatchLines = new Map();

// Row kinds, their heights (from the style sheet, read once) and tops.
const treeItemRow = 0;
const treeItemWithLineRow = 1;
const treeGroupRow = 2;
let treeRows = []; // a block record, or { caption, count } for a group title
let treeRowKinds = new Uint8Array(0);
let treeRowTops = new Float64Array(1); // treeRowTops[i]: top of row i; the last: the list's height
let treeRowHeights = null;
let treePaddingTop = 0;

// Rows near the visible part are drawn: the visible rows and this many on either side. The drawn
// rows are those from treeDrawnFrom up to (not including) treeDrawnTo; treeDrawnHtml keeps the
// markup of each, so a redraw touches only the rows whose markup changed.
const treeRowsAround = 60;
let treeDrawnFrom = 0;
let treeDrawnTo = 0;
let treeDrawnHtml = [];
let treeDrawnActiveId = null;

// The entry that the keyboard moves through the results (↑/↓), or null.
let treeCursor = null;

function treeElement() {
    return document.getElementById('tree');
}

function isTreeGroupRow(index) {
    return treeRowKinds[index] === treeGroupRow;
}

function groupBlocks(records) {
    const groups = new Map();
    let lastType = null;
    let lastMembers = null;
    for (const record of records) {
        if (record.type === 'EOF_COMMENTS') continue;
        // Neighbours mostly share a type: skip the caption lookup then.
        if (record.type !== lastType || lastMembers === null) {
            const caption = captionOfType(record.type || '');
            lastMembers = groups.get(caption);
            if (lastMembers === undefined) groups.set(caption, (lastMembers = []));
            lastType = record.type;
        }
        lastMembers.push(record);
    }
    return Array.from(groups, ([caption, members]) => ({ caption, records: members }));
}

function readTreeRowHeights(tree) {
    const style = getComputedStyle(tree);
    const px = (name) => parseFloat(style.getPropertyValue(name)) || 0;
    treePaddingTop = parseFloat(style.paddingTop) || 0;
    treeRowHeights = new Float64Array(3);
    treeRowHeights[treeItemRow] = px('--tree-item-height') || 26;
    treeRowHeights[treeItemWithLineRow] = px('--tree-item-with-line-height') || 44;
    treeRowHeights[treeGroupRow] = px('--tree-group-gap') + (px('--tree-group-height') || 29);
}

// Lays the groups out as rows with their kinds and tops.
function buildTreeRows(groups) {
    let count = 0;
    for (const group of groups) count += 1 + group.records.length;
    const rows = new Array(count);
    const kinds = new Uint8Array(count);
    const tops = new Float64Array(count + 1);
    const heights = treeRowHeights;
    const lines = treeMatchLines;
    const withLines = lines.size > 0;
    let index = 0;
    let top = 0;
    for (const group of groups) {
        rows[index] = { caption: group.caption, count: group.records.length };
        kinds[index] = treeGroupRow;
        tops[index++] = top;
        top += heights[treeGroupRow];
        for (const record of group.records) {
            const kind = withLines && lines.has(record) ? treeItemWithLineRow : treeItemRow;
            rows[index] = record;
            kinds[index] = kind;
            tops[index++] = top;
            top += heights[kind];
        }
    }
    tops[count] = top;
    treeRows = rows;
    treeRowKinds = kinds;
    treeRowTops = tops;
}

// The markup of one row: everything a tree row shows is decided here. A block entry shows its
// name (or "<Без имени>"), a sign from blockMarker(id) when some other part of the page provides
// that function, and under the name the content line that the search matched.
function treeRowHtml(index) {
    const row = treeRows[index];
    if (isTreeGroupRow(index)) {
        return '<div class="tree-group" data-row="' + index + '">' +
            asHtmlText('📂 ' + row.caption + ' (' + row.count + ')') + '</div>';
    }
    const name = row.name || '<Без имени>';
    let className = 'tree-item';
    if (row.id === activeBlockId) className += ' active';
    if (row === treeCursor) className += ' search-current';
    const marker = typeof blockMarker === 'function' ? blockMarker(row.id) : '';
    const markerHtml = marker ? '<span class="tree-marker">' + asHtmlText(marker) + '</span>' : '';
    const nameHtml = typeof searchNameHtml === 'function' ? searchNameHtml(name) : asHtmlText(name);
    const title = treeSpecials.test(name) ? '' : ' title="' + asHtmlText(name) + '"';
    if (treeRowKinds[index] === treeItemWithLineRow) {
        return '<div class="' + className + ' with-line" data-row="' + index + '"' + title + '>' +
            '<div class="tree-name">' + markerHtml + nameHtml + '</div>' +
            searchLineHtml(row, treeMatchLines.get(row)) + '</div>';
    }
    return '<div class="' + className + '" data-row="' + index + '"' + title + '>' + markerHtml + nameHtml + '</div>';
}

// Texts that markup cannot carry as they are (the parser turns CR into LF and NUL into U+FFFD):
// such names are set as text after the markup.
const treeSpecials = /[\r\0]/;

function fixSpecialNames(nodes, from) {
    for (let at = 0; at < nodes.length; at++) {
        const record = treeRows[from + at];
        if (isTreeGroupRow(from + at)) {
            if (treeSpecials.test(record.caption)) nodes[at].textContent = '📂 ' + record.caption + ' (' + record.count + ')';
            continue;
        }
        if (!treeSpecials.test(record.name || '')) continue;
        const holder = nodes[at].classList.contains('with-line') ? nodes[at].firstElementChild : nodes[at];
        const marker = holder.querySelector('.tree-marker');
        holder.textContent = record.name;
        if (marker !== null) holder.prepend(marker);
    }
}

// The rows that must be drawn for the current scroll position: [from, to).
function treeWindow(tree) {
    const count = treeRows.length;
    if (count === 0) return [0, 0];
    const top = tree.scrollTop - treePaddingTop;
    const bottom = top + tree.clientHeight;
    const first = treeRowAt(top);
    let last = treeRowAt(bottom);
    if (last < count && treeRowTops[last] < bottom) last++;
    return [Math.max(0, first - treeRowsAround), Math.min(count, last + treeRowsAround)];
}

// The row whose slot holds the position y (0 to the row count).
function treeRowAt(y) {
    let low = 0;
    let high = treeRows.length;
    while (low < high) {
        const middle = (low + high) >> 1;
        if (treeRowTops[middle + 1] <= y) low = middle + 1;
        else high = middle;
    }
    return low;
}

function spacerHtml(height) {
    return '<div class="tree-spacer" aria-hidden="true" style="height:' + height + 'px"></div>';
}

// Draws the rows [from, to) between their two spacers, in one piece of markup.
function drawTreeWindow(tree, from, to) {
    const rowsHtml = new Array(to - from);
    for (let index = from; index < to; index++) rowsHtml[index - from] = treeRowHtml(index);
    tree.innerHTML = spacerHtml(treeRowTops[from]) + rowsHtml.join('') +
        spacerHtml(treeRowTops[treeRows.length] - treeRowTops[to]);
    treeDrawnFrom = from;
    treeDrawnTo = to;
    treeDrawnHtml = rowsHtml;
    fixSpecialNames(Array.prototype.slice.call(tree.children, 1, 1 + to - from), from);
}

// Draws the rows around the visible part when they are not drawn yet.
function drawVisibleTreeRows() {
    const tree = treeElement();
    const [from, to] = treeWindow(tree);
    if (from >= treeDrawnFrom && to <= treeDrawnTo && treeDrawnTo <= treeRows.length) return;
    drawTreeWindow(tree, from, to);
}

// Redraws the drawn rows whose markup changed (an entry opened, a name applied, a decoration).
function refreshTreeRows() {
    const tree = treeElement();
    if (treeDrawnTo > treeRows.length || tree.children.length !== treeDrawnTo - treeDrawnFrom + 2) {
        drawTreeWindow(tree, ...treeWindow(tree));
        return;
    }
    for (let index = treeDrawnFrom; index < treeDrawnTo; index++) {
        const html = treeRowHtml(index);
        if (html === treeDrawnHtml[index - treeDrawnFrom]) continue;
        const old = tree.children[1 + index - treeDrawnFrom];
        old.insertAdjacentHTML('afterend', html);
        const node = old.nextElementSibling;
        old.remove();
        treeDrawnHtml[index - treeDrawnFrom] = html;
        fixSpecialNames([node], index);
    }
}

// Rebuilds the rows from the groups shown and draws them; keeps the scroll position unless told
// to go back to the top.
function relayoutTree(toTop) {
    const tree = treeElement();
    if (treeRowHeights === null) readTreeRowHeights(tree);
    buildTreeRows(treeFilterGroups !== null ? treeFilterGroups : treeGroupList);
    if (toTop) tree.scrollTop = 0;
    drawTreeWindow(tree, ...treeWindow(tree));
}

// Brings the tree in line with configData. Blocks added or removed regroup the list; an applied
// edit while the search filters the tree runs the search again; otherwise only the drawn rows are
// redrawn. The entry of a block opened from elsewhere (a card, the search) is scrolled into sight.
function renderTree() {
    const listChanged = treeGroupsMadeOf.list !== configData || treeGroupsMadeOf.length !== configData.length;
    const edited = treeSeenRevision !== changeRevision;
    treeSeenRevision = changeRevision;
    if (listChanged) {
        treeGroupList = groupBlocks(configData);
        treeGroupsMadeOf = { list: configData, length: configData.length };
        searchListChanged();
        if (treeFilterGroups !== null) {
            refilterTreeNow(); // also relays the tree out
        } else {
            relayoutTree(false);
        }
    } else if (edited && treeFilterGroups !== null) {
        refreshTreeRows();
        refilterTreeSoon();
    } else {
        refreshTreeRows();
    }
    if (activeBlockId !== treeDrawnActiveId) {
        treeDrawnActiveId = activeBlockId;
        if (activeBlockId !== null) revealTreeBlock(activeBlockId);
    }
}

// Shows the search's result: groups of the records that match (null: the whole list) and the
// content offsets to show under entries. A new query starts at the top with the cursor on the
// first result; the same query run again (after an edit) keeps the place and the cursor.
function showTreeFilter(groups, matchLines, keepPlace) {
    const wasFiltered = treeFilterGroups !== null;
    treeFilterGroups = groups;
    treeMatchLines = matchLines || new Map();
    relayoutTree(!keepPlace);
    if (groups === null) {
        setTreeCursor(null);
        if (wasFiltered && activeBlockId !== null) revealTreeBlock(activeBlockId);
    } else if (!keepPlace || treeCursor === null || treeRows.indexOf(treeCursor) < 0) {
        setTreeCursor(firstTreeEntry());
    }
}

function firstTreeEntry() {
    for (let index = 0; index < treeRows.length; index++) {
        if (!isTreeGroupRow(index)) return treeRows[index];
    }
    return null;
}

// The row index of a block's entry, or -1 when the tree does not show it.
function treeRowOfBlock(id) {
    const record = findBlock(id);
    return record === undefined ? -1 : treeRows.indexOf(record);
}

// Scrolls the row into sight (to the middle when it is far away) and draws the rows around it.
function revealTreeRow(index) {
    if (index < 0 || index >= treeRows.length) return;
    const tree = treeElement();
    const top = treePaddingTop + treeRowTops[index];
    const bottom = treePaddingTop + treeRowTops[index + 1];
    const height = tree.clientHeight;
    if (top < tree.scrollTop) {
        tree.scrollTop = bottom - top > height ? top : Math.max(0, top - (height >> 2));
    } else if (bottom > tree.scrollTop + height) {
        tree.scrollTop = bottom - height + (height >> 2);
    } else {
        return;
    }
    drawVisibleTreeRows();
}

function revealTreeBlock(id) {
    revealTreeRow(treeRowOfBlock(id));
}

// The keyboard's place among the entries: moved by ↑/↓ from the search field.
function setTreeCursor(record) {
    treeCursor = record;
    refreshTreeRows();
    if (record !== null) revealTreeRow(treeRows.indexOf(record));
}

function moveTreeCursor(step) {
    let index = treeCursor === null ? -1 : treeRows.indexOf(treeCursor);
    if (index < 0 && activeBlockId !== null && step > 0) index = treeRowOfBlock(activeBlockId);
    if (index < 0 && step < 0) index = treeRows.length;
    for (index += step; index >= 0 && index < treeRows.length; index += step) {
        if (!isTreeGroupRow(index)) {
            setTreeCursor(treeRows[index]);
            return;
        }
    }
}

// One listener for the whole tree: a group title opens its group, an entry its block.
function openTreeRow(event) {
    const node = event.target.closest('[data-row]');
    if (node === null || node.parentNode !== event.currentTarget) return;
    const index = Number(node.dataset.row);
    if (!(index >= 0 && index < treeRows.length)) return;
    if (isTreeGroupRow(index)) {
        openCategory(treeRows[index].caption);
    } else {
        const record = treeRows[index];
        if (treeFilterGroups !== null) treeCursor = record;
        openBlock(record.id);
        if (treeMatchLines.has(record)) showSearchMatchInEditor(record, treeMatchLines.get(record));
    }
}

treeElement().addEventListener('click', openTreeRow);
treeElement().addEventListener('scroll', drawVisibleTreeRows, { passive: true });
window.addEventListener('resize', () => {
    if (treeRows.length > 0) drawVisibleTreeRows();
});
