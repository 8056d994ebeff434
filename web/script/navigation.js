// Where a click leads: a group title in the tree opens the group's cards (the sign before it
// collapses or expands the group), an entry its block (a content line under an entry also selects
// the match there), and a reference link in the cards or the preview the first block, in list
// order, that it names. The tree's keys: ↑/↓, Home and End move, ← and → collapse and expand a
// group (or go to its title and its first entry), Enter opens what the cursor is on.
import { openCategory } from './cards.js';
import { referencedBlocks } from './checks-index.js';
import { ensureChecked } from './checks-run.js';
import { element } from './dom.js';
import { openBlock } from './editor.js';
import { showSearchMatch } from './search-field.js';
import { focusTreeCursor, moveTreeFocus, setTreeGroupCollapsed, stepTreeFocus, treeChoiceOf, treeCursorChoice,
    treeGroupCollapsed } from './tree.js';

function openChoice(choice, focusField) {
    if (choice.caption !== undefined) {
        openCategory(choice.caption);
        return;
    }
    openBlock(choice.block.id, () => {
        if (choice.line >= 0) showSearchMatch(choice.block, choice.line, focusField);
    });
}

element('tree').addEventListener('click', (event) => {
    const choice = treeChoiceOf(event);
    if (choice === null) return;
    if (choice.toggle) setTreeGroupCollapsed(choice.caption, !treeGroupCollapsed(choice.caption));
    else openChoice(choice, true);
});

element('tree').addEventListener('keydown', (event) => {
    if (event.target !== event.currentTarget || event.altKey || event.ctrlKey || event.metaKey) return;
    switch (event.key) {
    case 'ArrowDown': case 'ArrowUp': case 'Home': case 'End':
        moveTreeFocus(event.key);
        break;
    case 'ArrowLeft': case 'ArrowRight':
        stepTreeFocus(event.key);
        break;
    case 'Enter': {
        const choice = treeCursorChoice();
        if (choice !== null) openChoice(choice, false);
        break;
    }
    default:
        return;
    }
    event.preventDefault();
});

// A click focuses the tree as well; the cursor then follows the click instead.
let treePointerDown = false;
element('tree').addEventListener('pointerdown', () => {
    treePointerDown = true;
});
element('tree').addEventListener('focus', () => {
    if (!treePointerDown) focusTreeCursor();
    treePointerDown = false;
});
element('tree').addEventListener('pointerup', () => {
    treePointerDown = false;
});

function openReference(kind, target) {
    ensureChecked();
    const found = referencedBlocks(kind, target);
    if (found.length > 0) openBlock(found[0].id);
}

document.addEventListener('click', (event) => {
    const link = event.target.closest('a.ref-link');
    if (link === null) return;
    event.preventDefault();
    openReference(Number(link.dataset.refKind), link.dataset.ref);
});
