// Element insertion: the add-element dialog, which puts a ready-made content line at the caret of
// the content field (the preview and the checks follow the field's edit).
import { insertAtSelection } from './content-field.js';
import { hideDialog, showDialog } from './dialogs.js';
import { element, onClick } from './dom.js';

function openInsertDialog() {
    showDialog('add-content-modal', { cancel: closeInsertDialog, focus: element('add-content-keyword') });
}

function closeInsertDialog() {
    hideDialog('add-content-modal');
}

function insertChosenElement() {
    // Option values write their line breaks as the two characters \n.
    let text = element('add-content-keyword').value.replaceAll('\\n', '\n');
    if (!text.includes('\n')) text += 'ИмяЗначение\n';
    else if (!text.endsWith('\n')) text += '\n';
    // Closed first: the insertion may put the focus in the content field.
    closeInsertDialog();
    insertAtSelection(text);
}

onClick('btn-add-element', openInsertDialog);
onClick('add-content-cancel', closeInsertDialog);
onClick('add-content-confirm', insertChosenElement);
