// The tree in the sidebar: group titles with their counts and the block entries under them. It
// follows the store (every change of the list, the open block) and the checks (the marks); a
// click on a row is read by treeChoiceOf (navigation.js opens what it names).
//
// The tree is a virtual list. Its rows (one per group title and per entry, filtered by the
// search when a filter is set) live in the treeRow* arrays; only the rows near the visible part of
// #tree are in the document, between two spacers that stand in for the rows above and below.
// Every row has a fixed height taken from the style sheet, so the place of any row is known
// without drawing it. Scrolling draws the rows that come into view; opening, applying and
// renaming redraw the drawn rows only. The rows are laid out from the grouping's plain arrays of
// positions (tree-groups.js), and only the drawn rows read their blocks.
//
// Groups can be collapsed (the sign before the title, or ← and → on the tree); which are is kept
// while the page lives, across loads and regroupings.
//
// For other code:
//   revealTreeBlock(id)   scrolls the tree so that the entry of that block is in sight
//   the cursor            the row that the keyboard is on: an entry, moved through the search's
//                         results from the search field, or any row, moved in the tree itself
//                         (a tree in the sense of assistive technology: role, levels, expanded
//                         groups, the row the keyboard is on as its active descendant)
import { onChecksChanged } from './checks-run.js';
import { blockMarker } from './checks-index.js';
import { element } from './dom.js';
import { asHtmlText } from './markup.js';
import { probed } from './probe.js';
import { onSearchResult, refilterTreeNow, refilterTreeSoon, searchInUse, searchLineHtml, searchNameHtml }
    from './search.js';
import { lastIndexAtMost } from './sorted.js';
import { blocks, findBlockIndex, openBlockId, prepareBlockPlaces, revision, subscribe } from './store.js';
import { groupBlocks, treeBlockAt, treeBuffer, treeGroupList, treeGroupsCurrent, treePositionOf, treeSize }
    from './tree-groups.js';

// The change count of the list (the store's revision) that the tree last saw.
let treeSeenRevision = -1;
// While the search filters the tree: for each tree position, -2 (not shown), -1 (shown) or the
// offset in the block's content of the line to show under its entry. Else null.
let treeFilter = null;

// The rows. Unfiltered, they follow from the groups alone: group g's title is row g.row at
// g.top, its entries follow it one height apart, so nothing per row needs to be made. Filtered,
// they are kept in arrays: each row's item (a tree position for an entry, -1 - g for the title of
// group g), kind, content line offset (-1 for none) and top, and the row of each tree position
// (-1 when not shown). The functions treeRow*() answer for either form.
const treeItemRow = 0;
const treeItemWithLineRow = 1;
const treeGroupRow = 2;
let treeRowTotal = 0;
let treeListHeight = 0;
let treeFilteredRows = null; // { items, kinds, lines, tops, rowOfPosition } while filtered
let treeRowHeights = null; // by kind, from the style sheet (read once)
let treePaddingTop = 0;
// Rows near the visible part are drawn: the visible rows and this many on either side. The drawn
// rows are those from treeDrawnFrom up to (not including) treeDrawnTo; treeDrawnHtml keeps the
// markup of each, so a redraw touches only the rows whose markup changed.
const treeRowsAround = 20;
let treeDrawnFrom = 0;
let treeDrawnTo = 0;
let treeDrawnHtml = [];
let treeDrawnActiveId = null;

// The tree position of the entry that the keyboard moves through the results (↑/↓), or -1; and
// its block, which it follows when the tree is regrouped. On a group title instead, the caption of
// that group (and treeCursor -1).
let treeCursor = -1;
let treeCursorBlock = null;
let treeCursorCaption = null;

// The captions of the collapsed groups.
const collapsedCaptions = new Set();

// The tree's scroll position and visible height as last read: kept up to date by the scroll
// event, a resize observer and our own scrolling, so that drawing and revealing rows never read
// them from the document after a change (which would lay the whole page out at once).
let treeViewTop = 0;
let treeViewHeight = -1;

function treeElement() {
    return element('tree');
}

function treeRowCount() {
    return treeRowTotal;
}

// The group whose rows hold row `index` of the unfiltered tree.
function groupOfRow(index) {
    return lastIndexAtMost(treeGroupList.length, (g) => treeGroupList[g].row, index);
}

// The item of a row: the tree position of an entry, or -1 - g for the title of group g.
function treeRowItem(index) {
    if (treeFilteredRows !== null) return treeFilteredRows.items[index];
    const g = groupOfRow(index);
    const group = treeGroupList[g];
    return index === group.row ? -1 - g : group.start + index - group.row - 1;
}

function treeRowKind(index) {
    if (treeFilteredRows !== null) return treeFilteredRows.kinds[index];
    return treeGroupList[groupOfRow(index)].row === index ? treeGroupRow : treeItemRow;
}

function isTreeGroupRow(index) {
    return treeRowKind(index) === treeGroupRow;
}

// The offset in its block's content of the line shown under an entry, or -1.
export function treeRowLine(index) {
    return treeFilteredRows !== null ? treeFilteredRows.lines[index] : -1;
}

// The top of a row in the list; of row treeRowCount(), the list's height.
function treeRowTop(index) {
    if (index >= treeRowTotal) return treeListHeight;
    if (treeFilteredRows !== null) return treeFilteredRows.tops[index];
    const group = treeGroupList[groupOfRow(index)];
    if (index === group.row) return group.top;
    return group.top + treeRowHeights[treeGroupRow] + (index - group.row - 1) * treeRowHeights[treeItemRow];
}

// The row of a tree position, -1 when it is not shown.
export function treeRowOfPosition(position) {
    if (position < 0) return -1;
    if (treeFilteredRows !== null) return treeFilteredRows.rowOfPosition[position];
    const group = groupOfPosition(position);
    return group === undefined || group.rows === 0 ? -1 : group.row + 1 + position - group.start;
}

// The block of an entry row.
export function treeRowBlock(index) {
    return treeBlockAt(treeRowItem(index));
}

// The group of a title row.
function treeRowGroup(index) {
    return treeGroupList[-1 - treeRowItem(index)];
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

// Lays the groups out as rows: every entry, or those that the filter shows, each group title with
// the number of its entries shown.
function buildTreeRows() {
    const filter = treeFilter;
    const heights = treeRowHeights;
    if (filter === null) {
        let row = 0;
        let top = 0;
        for (const group of treeGroupList) {
            group.shown = group.end - group.start;
            group.rows = collapsedCaptions.has(group.caption) ? 0 : group.shown;
            group.row = row;
            group.top = top;
            row += 1 + group.rows;
            top += heights[treeGroupRow] + group.rows * heights[treeItemRow];
        }
        treeFilteredRows = null;
        treeRowTotal = row;
        treeListHeight = top;
        return;
    }
    let count = 0;
    for (const group of treeGroupList) {
        let shown = 0;
        for (let position = group.start; position < group.end; position++) if (filter[position] !== -2) shown++;
        group.rows = collapsedCaptions.has(group.caption) ? 0 : shown;
        if (shown > 0) count += 1 + group.rows;
        group.shown = shown;
        group.row = -1;
    }
    const items = treeBuffer('items', count);
    const kinds = treeBuffer('kinds', count);
    const lines = treeBuffer('lines', count);
    const tops = treeBuffer('tops', count);
    const rowOfPosition = treeBuffer('rowOfPosition', treeSize()).fill(-1);
    let index = 0;
    let top = 0;
    for (let g = 0; g < treeGroupList.length; g++) {
        const group = treeGroupList[g];
        if (group.shown === 0) continue;
        group.row = index;
        items[index] = -1 - g;
        kinds[index] = treeGroupRow;
        lines[index] = -1;
        tops[index++] = top;
        top += heights[treeGroupRow];
        if (group.rows === 0) continue;
        for (let position = group.start; position < group.end; position++) {
            const match = filter[position];
            if (match === -2) continue;
            const kind = match >= 0 ? treeItemWithLineRow : treeItemRow;
            items[index] = position;
            kinds[index] = kind;
            lines[index] = match;
            rowOfPosition[position] = index;
            tops[index++] = top;
            top += heights[kind];
        }
    }
    treeFilteredRows = { items, kinds, lines, tops, rowOfPosition };
    treeRowTotal = count;
    treeListHeight = top;
}

// The markup of one row: everything a tree row shows is decided here. A block entry shows its
// name (or "<Без имени>"), a sign from blockMarker(id) (the checks' mark), and under the name the content line that the search matched.
function treeRowHtml(index) {
    if (isTreeGroupRow(index)) {
        const group = treeRowGroup(index);
        const expanded = !collapsedCaptions.has(group.caption);
        return '<div class="tree-group' + (treeCursorCaption === group.caption ? ' tree-cursor' : '') + '" id="tree-row-' +
            index + '" data-row="' + index + '" role="treeitem" aria-level="1" aria-expanded="' + expanded + '">' +
            '<span class="tree-twisty" aria-hidden="true" title="' + (expanded ? 'Свернуть' : 'Развернуть') + '"></span>' +
            asHtmlText(groupTitleText(group)) + '</div>';
    }
    const row = treeRowBlock(index);
    const name = row.name || '<Без имени>';
    let className = 'tree-item';
    if (row.id === openBlockId) className += ' active';
    if (treeRowItem(index) === treeCursor) className += treeFilter === null ? ' tree-cursor' : ' search-current tree-cursor';
    const marker = blockMarker(row.id);
    // The sign stands before the name, so that a name cut short never hides it.
    if (marker) className += ' has-problems';
    // The sign is drawn by the style sheet from the attribute, so it is no part of the row's text.
    const markerHtml = marker ? '<span class="tree-marker" data-mark="' + asHtmlText(marker) + '"></span>' : '';
    const nameHtml = searchNameHtml(name);
    const title = treeSpecials.test(name) ? '' : ' title="' + asHtmlText(name) + '"';
    if (treeRowKind(index) === treeItemWithLineRow) {
        return '<div class="' + className + ' with-line" id="tree-row-' + index + '" data-row="' + index +
            '" role="treeitem" aria-level="2"' + title + '>' +
            '<div class="tree-name">' + markerHtml + nameHtml + '</div>' +
            searchLineHtml(row, treeRowLine(index)) + '</div>';
    }
    return '<div class="' + className + '" id="tree-row-' + index + '" data-row="' + index + '" role="treeitem" aria-level="2"' +
        title + '>' + markerHtml + nameHtml + '</div>';
}

function groupTitleText(group) {
    return '📂 ' + group.caption + ' (' + group.shown + ')';
}

// Texts that markup cannot carry as they are (the parser turns CR into LF and NUL into U+FFFD):
// such names are set as text after the markup.
const treeSpecials = /[\r\0]/;

function fixSpecialNames(nodes, from) {
    for (let at = 0; at < nodes.length; at++) {
        if (isTreeGroupRow(from + at)) {
            const group = treeRowGroup(from + at);
            if (!treeSpecials.test(group.caption)) continue;
            const twisty = nodes[at].querySelector('.tree-twisty');
            nodes[at].textContent = groupTitleText(group);
            nodes[at].prepend(twisty);
            continue;
        }
        const row = treeRowBlock(from + at);
        if (!treeSpecials.test(row.name || '')) continue;
        const holder = nodes[at].classList.contains('with-line') ? nodes[at].firstElementChild : nodes[at];
        const marker = holder.querySelector('.tree-marker');
        holder.textContent = row.name;
        if (marker !== null) holder.prepend(marker);
    }
}

function readTreeView(tree) {
    treeViewTop = tree.scrollTop;
    treeViewHeight = tree.clientHeight;
}

// The rows that must be drawn for the current scroll position: [from, to).
function treeWindow(tree) {
    const count = treeRowCount();
    if (count === 0) return [0, 0];
    if (treeViewHeight < 0) readTreeView(tree);
    const top = treeViewTop - treePaddingTop;
    const bottom = top + treeViewHeight;
    const first = treeRowAt(top);
    let last = treeRowAt(bottom);
    if (last < count && treeRowTop(last) < bottom) last++;
    return [Math.max(0, first - treeRowsAround), Math.min(count, last + treeRowsAround)];
}

// The row whose slot holds the position y (0 to the row count).
function treeRowAt(y) {
    if (y >= treeListHeight) return treeRowTotal;
    if (y < 0) return 0;
    if (treeFilteredRows === null) {
        let g = 0;
        while (g + 1 < treeGroupList.length && treeGroupList[g + 1].top <= y) g++;
        const group = treeGroupList[g];
        const inside = y - group.top - treeRowHeights[treeGroupRow];
        if (inside < 0) return group.row;
        return Math.min(group.row + group.rows, group.row + 1 + Math.floor(inside / treeRowHeights[treeItemRow]));
    }
    const tops = treeFilteredRows.tops;
    return lastIndexAtMost(treeRowTotal, (row) => tops[row], y);
}

function spacerHtml(height) {
    return '<div class="tree-spacer" aria-hidden="true" style="height:' + height + 'px"></div>';
}

// Draws the rows [from, to) between their two spacers, in one piece of markup.
function drawTreeWindow(tree, from, to) {
    const rowsHtml = new Array(to - from);
    for (let index = from; index < to; index++) rowsHtml[index - from] = treeRowHtml(index);
    tree.innerHTML = spacerHtml(treeRowTop(from)) + rowsHtml.join('') + spacerHtml(treeListHeight - treeRowTop(to));
    treeDrawnFrom = from;
    treeDrawnTo = to;
    treeDrawnHtml = rowsHtml;
    fixSpecialNames(Array.prototype.slice.call(tree.children, 1, 1 + to - from), from);
    markActiveDescendant(tree);
}

// The row the keyboard is on, for assistive technology: the tree's active descendant.
function markActiveDescendant(tree) {
    const row = treeCursorRow();
    if (row >= treeDrawnFrom && row < treeDrawnTo) tree.setAttribute('aria-activedescendant', 'tree-row-' + row);
    else tree.removeAttribute('aria-activedescendant');
}

// Draws the rows around the visible part when they are not drawn yet.
function drawVisibleTreeRows() {
    const tree = treeElement();
    const [from, to] = treeWindow(tree);
    if (from >= treeDrawnFrom && to <= treeDrawnTo && treeDrawnTo <= treeRowCount()) return;
    drawTreeWindow(tree, from, to);
}

function onTreeScroll(event) {
    readTreeView(event.currentTarget);
    drawVisibleTreeRows();
}

// Scrolls the tree to y without reading its layout: y is kept within the list's height.
function scrollTreeToY(y) {
    const tree = treeElement();
    const most = treeListHeight + 2 * treePaddingTop - treeViewHeight;
    treeViewTop = Math.max(0, Math.min(y, most));
    const [from, to] = treeWindow(tree);
    if (from < treeDrawnFrom || to > treeDrawnTo || treeDrawnTo > treeRowCount()) drawTreeWindow(tree, from, to);
    tree.scrollTop = treeViewTop;
}

// Redraws the drawn rows whose markup changed (an entry opened, a name applied, a decoration).
function refreshTreeRows() {
    const tree = treeElement();
    if (treeDrawnTo > treeRowCount() || tree.children.length !== treeDrawnTo - treeDrawnFrom + 2) {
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
    markActiveDescendant(tree);
}

// Rebuilds the rows (after a regrouping or a new filter) and draws them; keeps the scroll
// position unless told to go back to the top.
function relayoutTree(toTop) {
    const tree = treeElement();
    if (treeRowHeights === null) readTreeRowHeights(tree);
    buildTreeRows();
    if (treeViewHeight < 0) readTreeView(tree);
    // A new query starts at the top; a shorter list may end above the old scroll position.
    const wanted = toTop ? 0 : Math.max(0, Math.min(treeViewTop, treeListHeight + 2 * treePaddingTop - treeViewHeight));
    const moved = wanted !== treeViewTop;
    treeViewTop = wanted;
    drawTreeWindow(tree, ...treeWindow(tree));
    if (moved) tree.scrollTop = wanted;
}

// Brings the tree in line with the list. Blocks added or removed regroup the list; an applied
// edit while the search filters the tree runs the search again; otherwise only the drawn rows are
// redrawn. The entry of a block opened from elsewhere (a card, the search) is scrolled into sight.
const renderTree = probed('renderTree', function renderTree() {
    const listChanged = !treeGroupsCurrent();
    const edited = treeSeenRevision !== revision;
    treeSeenRevision = revision;
    if (listChanged) {
        // The cursor names a tree position: it follows its block to the new position.
        groupBlocks();
        const cursorIndex = treeCursorBlock === null ? -1 : blocks.indexOf(treeCursorBlock);
        treeCursor = cursorIndex < 0 ? -1 : treePositionOf[cursorIndex];
        if (treeCursor < 0) treeCursorBlock = null;
        (window.requestIdleCallback || setTimeout)(prepareBlockPlaces);
        // Rows and a search in progress name tree positions: filtered, the tree is filtered
        // again at once.
        if (searchInUse()) refilterTreeNow();
        else relayoutTree(false);
    } else if (edited && searchInUse()) {
        refreshTreeRows();
        refilterTreeSoon();
    } else {
        refreshTreeRows();
    }
    if (openBlockId !== treeDrawnActiveId) {
        treeDrawnActiveId = openBlockId;
        if (openBlockId !== null) revealTreeBlock(openBlockId);
    }
});

// Shows the search's result: for each tree position what to show (see treeFilter), or null for
// the whole tree. A new query starts at the top with the cursor on the first result; the same
// query run again (after an edit) keeps the place and the cursor.
function showTreeFilter(filter, keepPlace) {
    if (filter === null && treeFilter === null && treeCursor < 0) return;
    const wasFiltered = treeFilter !== null;
    treeFilter = filter;
    relayoutTree(!keepPlace);
    if (filter === null) {
        setTreeCursor(-1);
        if (wasFiltered && openBlockId !== null) revealTreeBlock(openBlockId);
    } else if (!keepPlace || treeRowOfPosition(treeCursor) < 0) {
        setTreeCursor(firstTreeEntry());
    }
}

// The tree position of the first entry shown, or -1.
export function firstTreeEntry() {
    for (let index = 0; index < treeRowCount(); index++) {
        if (!isTreeGroupRow(index)) return treeRowItem(index);
    }
    return -1;
}

// The row of a block's entry, or -1 when the tree does not show it.
function treeRowOfBlock(id) {
    if (!treeGroupsCurrent()) return -1;
    const index = findBlockIndex(id);
    const position = index < 0 ? -1 : treePositionOf[index];
    return treeRowOfPosition(position);
}

// Scrolls the row into sight (a quarter of the height away from the edge it comes from).
function revealTreeRow(index) {
    if (index < 0 || index >= treeRowCount()) return;
    if (treeViewHeight < 0) readTreeView(treeElement());
    const top = treePaddingTop + treeRowTop(index);
    const bottom = treePaddingTop + treeRowTop(index + 1);
    const height = treeViewHeight;
    if (top < treeViewTop) {
        scrollTreeToY(bottom - top > height ? top : top - (height >> 2));
    } else if (bottom > treeViewTop + height) {
        scrollTreeToY(bottom - height + (height >> 2));
    }
}

// Scrolls the entry of a block into sight, expanding its group when it is collapsed.
export function revealTreeBlock(id) {
    if (treeGroupsCurrent()) {
        const index = findBlockIndex(id);
        const group = index < 0 ? undefined : groupOfPosition(treePositionOf[index]);
        if (group !== undefined && collapsedCaptions.has(group.caption)) setTreeGroupCollapsed(group.caption, false);
    }
    revealTreeRow(treeRowOfBlock(id));
}

// The group that holds a tree position, or undefined.
function groupOfPosition(position) {
    if (position < 0) return undefined;
    const group = treeGroupList[lastIndexAtMost(treeGroupList.length, (g) => treeGroupList[g].start, position)];
    return group !== undefined && position < group.end ? group : undefined;
}

// Collapses or expands the group with this caption; a cursor on one of its entries moves to its title.
export function setTreeGroupCollapsed(caption, collapsed) {
    if (collapsedCaptions.has(caption) === collapsed) return;
    if (collapsed) collapsedCaptions.add(caption);
    else collapsedCaptions.delete(caption);
    if (collapsed && treeCursor >= 0 && groupOfPosition(treeCursor)?.caption === caption) {
        treeCursor = -1;
        treeCursorBlock = null;
        treeCursorCaption = caption;
    }
    relayoutTree(false);
    revealTreeRow(treeCursorRow());
}

export function treeGroupCollapsed(caption) {
    return collapsedCaptions.has(caption);
}

// The keyboard's place among the entries (a tree position, -1 for none): moved by ↑/↓ from
// the search field.
export function setTreeCursor(position) {
    treeCursor = position;
    treeCursorBlock = position >= 0 ? treeBlockAt(position) : null;
    treeCursorCaption = null;
    refreshTreeRows();
    if (position >= 0) revealTreeRow(treeRowOfPosition(position));
}

// The row the cursor is on, -1 for none.
function treeCursorRow() {
    if (treeCursorCaption !== null) {
        const group = treeGroupList.find((candidate) => candidate.caption === treeCursorCaption);
        return group === undefined || group.row === undefined ? -1 : group.row;
    }
    return treeRowOfPosition(treeCursor);
}

// Puts the cursor on a row, a group title or an entry.
function setTreeCursorRow(index) {
    if (index < 0 || index >= treeRowCount()) return;
    if (!isTreeGroupRow(index)) {
        setTreeCursor(treeRowItem(index));
        return;
    }
    treeCursor = -1;
    treeCursorBlock = null;
    treeCursorCaption = treeRowGroup(index).caption;
    refreshTreeRows();
    revealTreeRow(index);
}

// The tree's own keys: ↑/↓ go to the row above or below, Home and End to the first and last; the
// cursor starts on the open block's entry, else on the first row.
export function moveTreeFocus(key) {
    const count = treeRowCount();
    if (count === 0) return;
    let row = treeCursorRow();
    if (row < 0) {
        const open = openBlockId === null ? -1 : treeRowOfBlock(openBlockId);
        setTreeCursorRow(open >= 0 ? open : 0);
        if (key === 'ArrowDown' || key === 'ArrowUp') return;
        row = treeCursorRow();
    }
    if (key === 'ArrowDown') setTreeCursorRow(Math.min(row + 1, count - 1));
    else if (key === 'ArrowUp') setTreeCursorRow(Math.max(row - 1, 0));
    else if (key === 'Home') setTreeCursorRow(0);
    else if (key === 'End') setTreeCursorRow(count - 1);
}

// ←: an entry goes to its group's title, an expanded group collapses. →: a collapsed group expands,
// an expanded one goes to its first entry.
export function stepTreeFocus(key) {
    const row = treeCursorRow();
    if (row < 0) {
        moveTreeFocus('Home');
        return;
    }
    if (!isTreeGroupRow(row)) {
        if (key === 'ArrowLeft') {
            let title = row;
            while (title > 0 && !isTreeGroupRow(title)) title--;
            setTreeCursorRow(title);
        }
        return;
    }
    const caption = treeRowGroup(row).caption;
    const collapsed = collapsedCaptions.has(caption);
    if (key === 'ArrowLeft' && !collapsed) setTreeGroupCollapsed(caption, true);
    else if (key === 'ArrowRight' && collapsed) setTreeGroupCollapsed(caption, false);
    else if (key === 'ArrowRight' && row + 1 < treeRowCount() && !isTreeGroupRow(row + 1)) setTreeCursorRow(row + 1);
}

// What the cursor is on: { caption } for a group title, { block, line } for an entry, or null.
export function treeCursorChoice() {
    const row = treeCursorRow();
    if (row < 0) return null;
    if (isTreeGroupRow(row)) return { caption: treeRowGroup(row).caption };
    return { block: treeRowBlock(row), line: treeRowLine(row) };
}

// The tree took the focus from the keyboard: without a cursor, it goes to the open block's entry
// when that is in sight, else to the first row in sight (the tree does not scroll for it).
export function focusTreeCursor() {
    if (treeCursorRow() < 0 && treeRowCount() > 0) {
        if (treeViewHeight < 0) readTreeView(treeElement());
        const first = treeRowAt(treeViewTop - treePaddingTop);
        const last = treeRowAt(treeViewTop - treePaddingTop + treeViewHeight);
        const open = openBlockId === null ? -1 : treeRowOfBlock(openBlockId);
        const row = open >= first && open < last ? open : Math.min(first, treeRowCount() - 1);
        if (isTreeGroupRow(row)) {
            treeCursorCaption = treeRowGroup(row).caption;
        } else {
            treeCursor = treeRowItem(row);
            treeCursorBlock = treeBlockAt(treeCursor);
        }
        refreshTreeRows();
    }
    markActiveDescendant(treeElement());
}

export function moveTreeCursor(step) {
    let index = treeCursorRow();
    if (index < 0 && openBlockId !== null && step > 0) index = treeRowOfBlock(openBlockId);
    if (index < 0 && step < 0) index = treeRowCount();
    for (index += step; index >= 0 && index < treeRowCount(); index += step) {
        if (!isTreeGroupRow(index)) {
            setTreeCursor(treeRowItem(index));
            return;
        }
    }
}

// What a click on the tree chose: { caption, toggle } for a group title (toggle: the click was on the
// sign that collapses it), { block, line } for an entry (line: the offset in the block's content of
// the line shown under the entry, or -1), or null. An entry chosen while the search filters the tree
// becomes the keyboard's cursor; otherwise the keys go on from the open block's entry.
export function treeChoiceOf(event) {
    const node = event.target.closest('[data-row]');
    if (node === null || node.parentNode !== treeElement()) return null;
    const index = Number(node.dataset.row);
    if (!(index >= 0 && index < treeRowCount())) return null;
    if (isTreeGroupRow(index)) {
        return { caption: treeRowGroup(index).caption, toggle: event.target.closest('.tree-twisty') !== null };
    }
    const block = treeRowBlock(index);
    if (treeFilter !== null) {
        treeCursor = treeRowItem(index);
        treeCursorBlock = block;
        treeCursorCaption = null;
    }
    return { block, line: treeRowLine(index) };
}

// The tree position of the keyboard's cursor, -1 for none.
export function treeCursorPosition() {
    return treeCursor;
}

subscribe(() => renderTree());
onChecksChanged((what) => {
    if (what.marks) renderTree();
});
onSearchResult(showTreeFilter);

treeElement().addEventListener('scroll', onTreeScroll, { passive: true });
// The window and the search's status line change the tree's height.
new ResizeObserver(() => {
    readTreeView(treeElement());
    drawVisibleTreeRows();
}).observe(treeElement());
