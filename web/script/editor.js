// The editor form of one block: opening a block in it, applying the form to the block in memory
// ("Применить в ОЗУ"), closing it, and deleting the block. The store tells the tree, the checks and
// the preview; the form and its content field are filled and read here.
import { putCaretOnLine } from './content-field.js';
import { whenContentsArrive } from './load.js';
import { onClick, showView } from './dom.js';
import { fillForm, focusNameField, formValues, showComments } from './form.js';
import { probed } from './probe.js';
import { awaitsContents, changesFile, deleteBlock, findBlock, hasUnexportedRevision, openBlockId, setOpenBlock, updateBlocks }
    from './store.js';
import { revealTreeBlock } from './tree.js';

// Opens the block with this id in the form, after applying the block open before. A block whose
// texts are still loading opens once they are in.
export const openBlock = probed('openBlock', function openBlock(id) {
    const wanted = findBlock(id);
    if (awaitsContents(wanted)) {
        whenContentsArrive(() => openBlock(id), '«' + (wanted.name || '<Без имени>') + '»');
        return;
    }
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
    if (Number.isInteger(line) && line > 0) putCaretOnLine(line);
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

// Whether the page holds changes that the file does not: blocks changed since the last export, or
// edits in the form not yet applied.
export function hasUnexportedChanges() {
    if (hasUnexportedRevision()) return true;
    if (openBlockId === null) return false;
    const block = findBlock(openBlockId);
    return block !== undefined && changesFile(block, formValues(block));
}

onClick('btn-apply', applyOpenBlock);
onClick('btn-delete', deleteOpenBlock);
