// Where a click leads: a group title in the tree opens the group's cards, an entry its block (a
// content line under an entry also selects the match there), and a reference link in the cards or
// the preview the first block, in list order, that it names.
import { openCategory } from './cards.js';
import { referencedBlocks } from './checks-index.js';
import { ensureChecked } from './checks-run.js';
import { element } from './dom.js';
import { openBlock } from './editor.js';
import { showSearchMatch } from './search-field.js';
import { treeChoiceOf } from './tree.js';

element('tree').addEventListener('click', (event) => {
    const choice = treeChoiceOf(event);
    if (choice === null) return;
    if (choice.caption !== undefined) {
        openCategory(choice.caption);
        return;
    }
    openBlock(choice.block.id);
    if (choice.line >= 0) showSearchMatch(choice.block, choice.line, true);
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
