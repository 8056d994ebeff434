// The editor form of one block: opening a block in it, applying the form to the block in memory
// ("Применить в ОЗУ"), closing it, and deleting the block. The store tells the tree, the checks and
// the preview; the form and its content field are filled and read here.
import { putCaretOnLine } from './content-field.js';
import { onClick, showView } from './dom.js';
import { fillForm, focusNameField, formValues, showComments } from './form.js';
import { probed } from './probe.js';
import { deleteBlock, findBlock, openBlockId, setOpenBlock, unexportedObjects, updateBlocks } from './store.js';
import { revealTreeBlock } from './tree.js';

// Opens the block with this id in the form, after applying the block open before.
export const openBlock = probed('openBlock', function openBlock(id) {
    if (openBlockId !== null) applyOpenBlock();
    const block = findBlock(id) || {};
    showView('workspace-area');
    fillForm(block);
    setOpenBlock(id);
});

// Opens the block through openBlock and puts the caret at the start of its content line `line`
// (from 1, the lines of the content cut at every LF, as the service and the checks count them),
// scrolled into view. Without a line (a problem of the name or the comments) the name field takes
// the focus.
export function openBlockAtLine(id, line) {
    const block = findBlock(id);
    if (block === undefined || block.type === 'EOF_COMMENTS') return;
    openBlock(id);
    // The tree draws only the rows near its visible part: the entry is brought into sight even
    // when the block was open already and the tree has been scrolled away from it since.
    revealTreeBlock(id);
    if (Number.isInteger(line) && line > 0) putCaretOnLine(line, block.content);
    else focusNameField();
}

// Stores the form in the open block (the file changes only with the export).
export const applyOpenBlock = probed('applyOpenBlock', function applyOpenBlock() {
    if (openBlockId === null) return;
    const block = findBlock(openBlockId);
    if (block === undefined) return;
    const values = formValues(block);
    updateBlocks([{ block, values }]);
    showComments(values.comments);
});

// Applies the open block and closes it: no block is open then.
export function closeOpenBlock() {
    if (openBlockId === null) return;
    applyOpenBlock();
    setOpenBlock(null);
}

function deleteOpenBlock() {
    if (openBlockId === null) return;
    if (!confirm('Вы уверены, что хотите безвозвратно удалить этот объект из конфигурации?')) return;
    deleteBlock(openBlockId);
    showView('empty-state');
}

// How many objects the page holds otherwise than the file: changed, created or removed since the
// load or the last export, the open block counted with the edits of its form not yet applied.
export function unexportedChanges() {
    const block = openBlockId === null ? undefined : findBlock(openBlockId);
    return block === undefined ? unexportedObjects() : unexportedObjects(block, formValues(block));
}

export function hasUnexportedChanges() {
    return unexportedChanges() > 0;
}

onClick('btn-apply', applyOpenBlock);
onClick('btn-delete', deleteOpenBlock);
