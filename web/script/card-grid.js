// The category view's grid of cards as a virtual list, in the tree's way (tree.js): only the rows
// of cards near the visible part of #category-view are in the document. A row of the grid (as many
// cards as the style sheet's columns hold side by side) is the unit that is drawn; the rows above
// and below the drawn ones are stood in for by the grid's top and bottom padding.
//
// Cards differ in height (one line per element, a code snippet, a wrapped title) and a row is as
// tall as its tallest card, so the height of a row is known only once it has been drawn: each drawn
// row is measured, and those not drawn yet are estimated from what their cards hold (the number of
// element rows, a snippet, the empty note), with the sizes learnt from the cards measured so far.
// When a measure or a better estimate changes rows above the visible part, the view is scrolled by
// as much, so that what the user looks at does not move. A new width (the window, the sidebar)
// may change the number of columns: the rows are then laid out again around the first card in
// sight.
//
// Keyboard: every card title takes the focus (Tab); on a title ←/→ go to the card before or after,
// ↑/↓ to the card above or below, Page Up/Page Down a screen up or down, Home/End to the first and
// last card, and Enter opens the card's block. A card out of sight is scrolled to first.
//
// For other code:
//   showCardGrid(source)   shows `source.count` cards: `source.cardHtml(i)` is the markup inside a
//                          card, `source.cardShape(i)` what it holds (cardShape* below) for the
//                          estimate (`source.readShape(i)` reads it when it is not known yet),
//                          `source.open(i)` opens its block
//   cardShapesChanged()    shapes became known: the estimates of the rows not drawn are made again
import { element } from './dom.js';
import { lastIndexAtMost } from './sorted.js';

// What a card holds, as cardShape(i) tells it: a number of element rows (1 or more), or one of these.
export const cardShapeEmpty = 0;
export const cardShapeSnippet = -1;
export const cardShapeUnknown = -2;

// Rows are drawn when they come within this distance of the visible part, and then rows within
// this distance and half a screen more, so that a scroll of a few lines draws nothing.
const nearDistance = 150;

let source = { count: 0, cardHtml: () => '', cardShape: () => cardShapeUnknown, readShape: () => {}, open: () => {} };
let columns = 1;
let rowCount = 0;
let gridGap = 20;
let gridWidth = -1;
// The measured height of each row (NaN until drawn at the current width), and the tops of the rows
// from the grid's content top, gap included (tops[rowCount] is the whole height and one gap more).
let rowHeights = new Float64Array(0);
let rowTops = new Float64Array(1);
let topsCurrent = false;
// The drawn rows: [drawnFrom, drawnTo).
let drawnFrom = 0;
let drawnTo = 0;
// Which cards have been measured for the sizes below.
let cardsLearnt = new Uint8Array(0);
// The view's scroll position, its visible height and where the grid starts in it, as last read.
let viewTop = 0;
let viewHeight = 0;
let gridOrigin = 0;
// The card whose title had the focus when its row stopped being drawn (the grid holds the focus
// meanwhile and the keys go on from that card), or -1.
let heldCard = -1;

// Sizes learnt from measured cards, with starting values of the style sheet's look: the height of
// an element row, and the mean height of a card less its element rows, of a card with a snippet
// and of one with the empty note.
const sizes = {
    elementRow: 26, elementRowSeen: false,
    rowsBase: { sum: 0, count: 0, start: 68 },
    snippet: { sum: 0, count: 0, start: 150 },
    empty: { sum: 0, count: 0, start: 80 },
    any: { sum: 0, count: 0, start: 120 },
};
let cardBottomInset = -1;

const mean = (size) => (size.count === 0 ? size.start : size.sum / size.count);

function viewElement() {
    return element('category-view');
}

function gridElement() {
    return element('category-content');
}

function estimateCard(index) {
    const shape = source.cardShape(index);
    if (shape === cardShapeUnknown) return mean(sizes.any);
    if (shape === cardShapeEmpty) return mean(sizes.empty);
    if (shape === cardShapeSnippet) return mean(sizes.snippet);
    return mean(sizes.rowsBase) + shape * sizes.elementRow;
}

function rowHeight(row) {
    const measured = rowHeights[row];
    if (measured === measured) return measured; // not NaN
    let height = 0;
    const end = Math.min(source.count, (row + 1) * columns);
    for (let index = row * columns; index < end; index++) height = Math.max(height, estimateCard(index));
    return height;
}

function currentTops() {
    if (!topsCurrent) {
        let top = 0;
        for (let row = 0; row < rowCount; row++) {
            rowTops[row] = top;
            top += rowHeight(row) + gridGap;
        }
        rowTops[rowCount] = top;
        topsCurrent = true;
    }
    return rowTops;
}

// The row whose slot (the row and the gap below it) holds the position y of the grid's content.
function rowAt(y) {
    const tops = currentTops();
    return lastIndexAtMost(rowCount, (row) => tops[row], y);
}

function readView() {
    const view = viewElement();
    viewTop = view.scrollTop;
    viewHeight = view.clientHeight;
}

// The geometry that the width decides: the columns of the style sheet's grid and where the grid
// begins in the view (the title above it may wrap). Read with the grid shown.
function readGeometry() {
    const view = viewElement();
    const grid = gridElement();
    const style = getComputedStyle(grid);
    gridGap = parseFloat(style.rowGap) || 0;
    gridWidth = grid.clientWidth;
    // The computed value of an auto-fill track list names every track it made.
    columns = Math.max(1, style.gridTemplateColumns.trim().split(/\s+/).length);
    gridOrigin = grid.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop;
    readView();
}

function startRows() {
    rowCount = Math.ceil(source.count / columns);
    rowHeights = new Float64Array(rowCount).fill(NaN);
    rowTops = new Float64Array(rowCount + 1);
    topsCurrent = false;
}

function cardCountOfRows(from, to) {
    return Math.max(0, Math.min(source.count, to * columns) - from * columns);
}

function rowsHtml(from, to) {
    let html = '';
    const end = Math.min(source.count, to * columns);
    for (let index = from * columns; index < end; index++) {
        html += '<div class="entity-card" role="listitem" data-card="' + index + '" aria-posinset="' + (index + 1) +
            '" aria-setsize="' + source.count + '">' + source.cardHtml(index) + '</div>';
    }
    return html;
}

// The card of a node inside the grid, or -1.
function cardOf(node) {
    const card = node instanceof Element ? node.closest('#category-content > .entity-card') : null;
    return card === null ? -1 : Number(card.dataset.card);
}

// Puts the rows [from, to) in the document, keeping those of them already drawn.
function drawRows(from, to) {
    const grid = gridElement();
    const active = document.activeElement;
    const focusedCard = active !== grid && grid.contains(active) ? cardOf(active) : -1;
    const keepsFocus = focusedCard < 0 || (focusedCard >= from * columns && focusedCard < to * columns);
    if (to <= drawnFrom || from >= drawnTo || drawnFrom === drawnTo) {
        grid.innerHTML = rowsHtml(from, to);
    } else {
        for (let count = cardCountOfRows(drawnFrom, Math.min(from, drawnTo)); count > 0; count--) grid.firstElementChild.remove();
        for (let count = cardCountOfRows(Math.max(to, drawnFrom), drawnTo); count > 0; count--) grid.lastElementChild.remove();
        if (from < drawnFrom) grid.insertAdjacentHTML('afterbegin', rowsHtml(from, drawnFrom));
        if (to > drawnTo) grid.insertAdjacentHTML('beforeend', rowsHtml(drawnTo, to));
    }
    drawnFrom = from;
    drawnTo = to;
    if (!keepsFocus) {
        heldCard = focusedCard;
        grid.focus({ preventScroll: true });
    }
    placeDrawnRows();
}

// The padding that stands in for the rows above and below the drawn ones.
function placeDrawnRows() {
    const tops = currentTops();
    const style = gridElement().style;
    style.paddingTop = (drawnTo > drawnFrom ? tops[drawnFrom] : 0) + 'px';
    style.paddingBottom = (drawnTo > drawnFrom ? tops[rowCount] - tops[drawnTo] : Math.max(0, tops[rowCount] - gridGap)) + 'px';
}

// Measures the drawn rows and learns sizes from their cards not measured before; tells whether a
// height that the layout used changed.
function measureDrawnRows() {
    let changed = false;
    const cards = gridElement().children;
    for (let row = drawnFrom; row < drawnTo; row++) {
        const first = (row - drawnFrom) * columns;
        const height = cards[first].getBoundingClientRect().height;
        if (Math.abs(height - rowHeight(row)) > 0.5) changed = true;
        rowHeights[row] = height;
        for (let at = first; at < Math.min(cards.length, first + columns); at++) {
            if (learnCard(cards[at], drawnFrom * columns + at)) changed = true;
        }
    }
    if (changed) topsCurrent = false;
    return changed;
}

// Learns the sizes from one card, once; tells whether they changed.
function learnCard(card, index) {
    if (cardsLearnt[index] === 1) return false;
    cardsLearnt[index] = 1;
    if (cardBottomInset < 0) {
        const style = getComputedStyle(card);
        cardBottomInset = (parseFloat(style.paddingBottom) || 0) + (parseFloat(style.borderBottomWidth) || 0);
    }
    const shape = source.cardShape(index);
    if (shape === cardShapeUnknown) return false;
    const top = card.getBoundingClientRect().top;
    const height = card.lastElementChild.getBoundingClientRect().bottom - top + cardBottomInset;
    const add = (size, value) => {
        size.sum += value;
        size.count++;
    };
    add(sizes.any, height);
    if (shape === cardShapeEmpty) add(sizes.empty, height);
    else if (shape === cardShapeSnippet) add(sizes.snippet, height);
    else {
        // The first of several rows: the last one has no line below it.
        if (!sizes.elementRowSeen && shape >= 2) {
            sizes.elementRowSeen = true;
            sizes.elementRow = card.children[1].getBoundingClientRect().height;
        }
        add(sizes.rowsBase, height - shape * sizes.elementRow);
    }
    return true;
}

// The rows to draw for the visible part, or null when those drawn cover it.
function rowsToDraw() {
    if (rowCount === 0) return drawnTo > drawnFrom ? [0, 0] : null;
    const top = viewTop - gridOrigin;
    const bottom = top + viewHeight;
    const around = nearDistance + (viewHeight >> 1);
    const needFrom = rowAt(top - nearDistance);
    const needTo = Math.min(rowCount, rowAt(bottom + nearDistance) + 1);
    // Rows drawn on estimates that turned out taller may reach far: those are taken away.
    const farFrom = rowAt(top - around - (viewHeight >> 1));
    const farTo = Math.min(rowCount, rowAt(bottom + around + (viewHeight >> 1)) + 1);
    if (drawnFrom <= needFrom && needTo <= drawnTo && drawnFrom >= farFrom && drawnTo <= farTo) return null;
    return [rowAt(top - around), Math.min(rowCount, rowAt(bottom + around) + 1)];
}

// Reads what the cards of the rows [from, to) hold where it is not known yet; tells whether any was.
function readShapesOfRows(from, to) {
    let read = false;
    const end = Math.min(source.count, to * columns);
    for (let index = from * columns; index < end; index++) {
        if (source.cardShape(index) !== cardShapeUnknown) continue;
        source.readShape(index);
        read = true;
    }
    if (read) topsCurrent = false;
    return read;
}

// The row at the top of the visible part and how far into it the view starts.
function anchor() {
    const y = viewTop - gridOrigin;
    const row = rowCount === 0 ? 0 : rowAt(Math.max(0, y));
    return { row, offset: y - currentTops()[row] };
}

function scrollToAnchor(place) {
    const y = (rowCount === 0 ? 0 : currentTops()[Math.min(place.row, rowCount - 1)]) + place.offset;
    const top = Math.max(0, Math.round(gridOrigin + y));
    if (top === viewTop) return;
    const view = viewElement();
    view.scrollTop = top;
    viewTop = view.scrollTop;
}

// Brings the drawn rows in line with the scroll position: draws what comes into sight, measures
// it, and keeps the visible part in place when heights above it turn out other than estimated.
// `remeasure`: the drawn rows are measured even when none is drawn anew.
function update(remeasure = false) {
    for (let pass = 0; pass < 4; pass++) {
        const place = anchor();
        let wanted = rowsToDraw();
        if (wanted === null && !remeasure) return;
        remeasure = false;
        // The rows about to be drawn are estimated from what their cards hold before they are
        // chosen: an estimate of cards not read yet would draw many more than fit.
        if (wanted !== null && readShapesOfRows(wanted[0], wanted[1])) {
            placeDrawnRows();
            scrollToAnchor(place);
            wanted = rowsToDraw() ?? wanted;
        }
        if (wanted !== null) drawRows(wanted[0], wanted[1]);
        if (gridElement().clientWidth !== gridWidth) {
            relayout(place);
            return;
        }
        if (!measureDrawnRows()) return;
        placeDrawnRows();
        scrollToAnchor(place);
    }
}

// The width changed: the columns are read again and, when their number changed, the rows are laid
// out anew around the first card in sight; the heights are measured again either way.
function relayout(place = anchor()) {
    const firstCard = place.row * columns;
    const focused = document.activeElement;
    const focusedCard = gridElement().contains(focused) ? cardOf(focused) : -1;
    const oldColumns = columns;
    readGeometry();
    if (columns !== oldColumns) {
        startRows();
        drawnFrom = drawnTo = 0;
        gridElement().textContent = '';
        place = { row: Math.floor(firstCard / columns), offset: Math.min(place.offset, 0) };
    } else {
        rowHeights.fill(NaN);
        topsCurrent = false;
    }
    placeDrawnRows();
    scrollToAnchor(place);
    update(true);
    if (focusedCard >= 0 && columns !== oldColumns) focusCard(focusedCard);
}

// Shows the cards of `next` from the top (see the head of this file).
export function showCardGrid(next) {
    source = next;
    drawnFrom = drawnTo = 0;
    heldCard = -1;
    cardsLearnt = new Uint8Array(source.count);
    const grid = gridElement();
    grid.textContent = '';
    grid.style.paddingTop = grid.style.paddingBottom = '0px';
    viewElement().scrollTop = 0;
    readGeometry();
    startRows();
    placeDrawnRows();
    update(true);
}

export function cardShapesChanged() {
    if (source.count === 0 || rowHeights.every((height) => height === height)) return;
    const place = anchor();
    topsCurrent = false;
    placeDrawnRows();
    scrollToAnchor(place);
    update();
}

// Scrolls the row into sight and draws it.
function revealRow(row) {
    for (let pass = 0; pass < 3; pass++) {
        const top = gridOrigin + currentTops()[row];
        const bottom = top + rowHeight(row);
        let wanted = viewTop;
        if (top < viewTop || bottom - top > viewHeight) wanted = top - gridGap / 2;
        else if (bottom > viewTop + viewHeight) wanted = bottom - viewHeight + gridGap / 2;
        if (Math.round(wanted) !== viewTop) {
            const view = viewElement();
            view.scrollTop = Math.max(0, Math.round(wanted));
            viewTop = view.scrollTop;
        }
        const before = currentTops()[row];
        update();
        if (currentTops()[row] === before) return;
    }
}

function focusCard(index) {
    if (index < 0 || index >= source.count) return;
    revealRow(Math.floor(index / columns));
    const card = gridElement().children[index - drawnFrom * columns];
    if (card === undefined) return;
    heldCard = -1;
    card.querySelector('.entity-title').focus({ preventScroll: true });
}

// The card that the keys act on: that of the focused title, or the one the grid holds the focus for.
function keyCard(event) {
    if (event.target === event.currentTarget) return heldCard;
    return event.target.classList.contains('entity-title') ? cardOf(event.target) : -1;
}

function onKey(event) {
    if (event.altKey || event.metaKey || event.shiftKey) return;
    const index = keyCard(event);
    if (index < 0 || (event.ctrlKey && event.key !== 'Home' && event.key !== 'End')) return;
    const rowsPerPage = Math.max(1, Math.floor(viewHeight / Math.max(1, (currentTops()[rowCount] / Math.max(1, rowCount)))));
    const lastRow = Math.floor((source.count - 1) / columns);
    let next;
    switch (event.key) {
    case 'Enter':
        event.preventDefault();
        source.open(index);
        return;
    case 'ArrowRight': next = index + 1; break;
    case 'ArrowLeft': next = index - 1; break;
    case 'ArrowDown': next = Math.floor(index / columns) === lastRow ? index : Math.min(source.count - 1, index + columns); break;
    case 'ArrowUp': next = index - columns >= 0 ? index - columns : index; break;
    case 'PageDown': next = Math.min(source.count - 1, index + rowsPerPage * columns); break;
    case 'PageUp': next = Math.max(index % columns, index - rowsPerPage * columns); break;
    case 'Home': next = 0; break;
    case 'End': next = source.count - 1; break;
    default: return;
    }
    event.preventDefault();
    focusCard(Math.max(0, Math.min(source.count - 1, next)));
}

function onClick(event) {
    const title = event.target.closest('.entity-title');
    if (title === null) return;
    const index = cardOf(title);
    if (index >= 0 && title.parentElement.dataset.card !== undefined) source.open(index);
}

// A title that takes the focus from the keyboard (Tab, Shift+Tab) is brought into sight with the
// rows around it at once, so that the next Tab finds the next card drawn. A click does not scroll:
// the view would move between the button's press and its release.
function onFocusIn(event) {
    const index = cardOf(event.target);
    if (index < 0) return;
    heldCard = -1;
    viewTop = viewElement().scrollTop;
    if (event.target.matches(':focus-visible')) revealRow(Math.floor(index / columns));
    else update();
}

const grid = gridElement();
grid.addEventListener('click', onClick);
grid.addEventListener('keydown', onKey);
grid.addEventListener('focusin', onFocusIn);
viewElement().addEventListener('scroll', () => {
    viewTop = viewElement().scrollTop;
    update();
}, { passive: true });
// The window, the sidebar and the view's scroll bar change the view's size and the grid's width.
new ResizeObserver(() => {
    if (source.count === 0 || viewElement().classList.contains('hidden')) return;
    readView();
    if (gridElement().clientWidth !== gridWidth) relayout();
    else update();
}).observe(viewElement());
