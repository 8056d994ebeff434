// The search field above the tree: typing searches (search.js), ↑/↓ move through the results,
// Enter opens one, Esc clears the filter; Ctrl+K (or "/" outside a text field) puts the focus in
// the field. A result found in a block's content is selected in the content field.
import { contentText, selectStoredRange } from './content-field.js';
import { element } from './dom.js';
import { openBlock } from './editor.js';
import { finishPendingSearch, searchMatchLength, searchOffsetsInForm, startSearch } from './search.js';
import { openBlockId } from './store.js';
import { firstTreeEntry, moveTreeCursor, setTreeCursor, treeCursorPosition, treeRowBlock, treeRowLine,
    treeRowOfPosition } from './tree.js';

function searchField() {
    return element('tree-search');
}

// Selects the match in the content field of the block just opened and scrolls the field so that
// its line is in sight. With focus the field takes the focus (a click on the entry); from the
// keyboard the focus stays in the search field, so that ↓ and Enter go on through the results.
export function showSearchMatch(block, offset, focus) {
    if (openBlockId !== block.id) return;
    selectStoredRange(searchOffsetsInForm(block) ? contentText() : block.content, offset, searchMatchLength(), focus);
}

// Opens the entry under the keyboard's cursor (or the first result), keeping the focus in the
// search field, so that ↓ and Enter go on to the next result.
function openSearchCursor() {
    finishPendingSearch();
    const cursor = treeCursorPosition();
    const position = cursor >= 0 ? cursor : firstTreeEntry();
    const row = treeRowOfPosition(position);
    if (row < 0) return;
    setTreeCursor(position);
    const block = treeRowBlock(row);
    const line = treeRowLine(row);
    openBlock(block.id, () => {
        if (line >= 0) showSearchMatch(block, line, false);
    });
}

function clearSearch() {
    const field = searchField();
    if (field.value === '' && treeCursorPosition() < 0) {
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
