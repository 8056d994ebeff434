// The editor form of one block: opening a block in it, applying the form to the block in memory
// ("Применить в ОЗУ"), closing it, and deleting the block. The store tells the tree, the checks and
// the preview; the form and its content field are filled and read here.
//
// A form that renames a block other objects name is not applied without a word: whatever applies
// it (the button, opening another block, a group's cards, the export) first asks whether to name
// the block by its new name in those references too (rename.js), and goes on once answered; a
// cancelled question applies nothing and goes nowhere.
import { ensureChecked } from './checks-run.js';
import { putCaretOnLine, replaceContentText } from './content-field.js';
import { onClick, showView } from './dom.js';
import { fillForm, focusNameField, formValues, showComments } from './form.js';
import { probed } from './probe.js';
import { askAboutRename } from './rename.js';
import { renameEdits, renamePlan } from './rename-references.js';
import { blockNameKey } from './checks-references.js';
import { deleteBlock, findBlock, openBlockId, setOpenBlock, unexportedObjects, updateBlocks } from './store.js';
import { revealTreeBlock } from './tree.js';

// The rename that applying the form would make, with the references it concerns, or null.
function pendingRename() {
    if (openBlockId === null) return null;
    const block = findBlock(openBlockId);
    if (block === undefined) return null;
    const values = formValues(block);
    if (blockNameKey(values.name) === blockNameKey(block.name)) return null;
    ensureChecked();
    return renamePlan(block, values);
}

// Runs `action` once the open block is applied: at once, or, when the form renames a block that
// others name, after the rename question is answered; when it is cancelled nothing is applied and
// `cancelled` runs instead.
export function whenOpenBlockApplied(action, cancelled = () => {}) {
    const plan = pendingRename();
    if (plan === null) {
        applyOpenBlock();
        action();
        return;
    }
    askAboutRename(plan).then((choice) => {
        if (choice === 'cancel') {
            cancelled();
            return;
        }
        applyOpenBlock(choice === 'update');
        action();
    });
}

// The same as a promise: true once applied, false when the rename question was cancelled.
export function openBlockApplied() {
    return new Promise((resolve) => whenOpenBlockApplied(() => resolve(true), () => resolve(false)));
}

// Opens the block with this id in the form, after applying the block open before; then runs `then`.
export const openBlock = probed('openBlock', function openBlock(id, then = null) {
    whenOpenBlockApplied(() => {
        const block = findBlock(id) || {};
        showView('workspace-area');
        fillForm(block);
        setOpenBlock(id);
        if (then !== null) then();
    });
});

// Opens the block through openBlock and puts the caret at the start of its content line `line`
// (from 1, the lines of the content cut at every LF, as the service and the checks count them),
// scrolled into view. Without a line (a problem of the name or the comments) the name field takes
// the focus.
export function openBlockAtLine(id, line) {
    const block = findBlock(id);
    if (block === undefined || block.type === 'EOF_COMMENTS') return;
    openBlock(id, () => {
        // The tree draws only the rows near its visible part: the entry is brought into sight even
        // when the block was open already and the tree has been scrolled away from it since.
        revealTreeBlock(id);
        if (Number.isInteger(line) && line > 0) putCaretOnLine(line);
        else focusNameField();
    });
}

// Stores the form in the open block (the file changes only with the export). With
// `updateReferences`, a rename names the block by its new name in every reference to it as well,
// in the same change of the store.
export const applyOpenBlock = probed('applyOpenBlock', function applyOpenBlock(updateReferences = false) {
    if (openBlockId === null) return;
    const block = findBlock(openBlockId);
    if (block === undefined) return;
    const values = formValues(block);
    const plan = updateReferences ? renamePlan(block, values) : null;
    const edits = renameEdits(block, values, plan, updateReferences);
    updateBlocks(edits);
    showComments(values.comments);
    if (edits[0].values.content !== values.content) replaceContentText(edits[0].values.content);
});

// Applies the open block and closes it: no block is open then. Runs `then` once done.
export function closeOpenBlock(then) {
    whenOpenBlockApplied(() => {
        if (openBlockId !== null) setOpenBlock(null);
        then();
    });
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

onClick('btn-apply', () => whenOpenBlockApplied(() => {}));
onClick('btn-delete', deleteOpenBlock);
