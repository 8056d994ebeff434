// Element insertion: the add-element dialog, which puts a ready-made piece on lines of its own
// below the caret's line of the content field, indented like the lines around it, as one change
// that undo takes back, with the part to change first selected (the preview and the checks follow
// the field's edit).
import { insertBelowCaret } from './content-field.js';
import { hideDialog, showDialog } from './dialogs.js';
import { element, onClick } from './dom.js';
import { readySnippet } from './snippets.js';

function openInsertDialog() {
    showDialog('add-content-modal', { cancel: closeInsertDialog, focus: element('add-content-keyword') });
}

function closeInsertDialog() {
    hideDialog('add-content-modal');
}

function insertChosenElement() {
    // Closed first: the insertion puts the focus in the content field.
    closeInsertDialog();
    insertBelowCaret(readySnippet(element('add-content-keyword').value));
}

onClick('btn-add-element', openInsertDialog);
onClick('add-content-cancel', closeInsertDialog);
onClick('add-content-confirm', insertChosenElement);
