// The new-object dialog: a block of the chosen type and name added to the list and opened.
import { hideDialog, showDialog } from './dialogs.js';
import { element, onClick } from './dom.js';
import { openBlock, whenOpenBlockApplied } from './editor.js';
import { isWhiteSpaceCode, trimWhiteSpace } from './language.js';
import { createBlock } from './store.js';

function openCreateDialog() {
    const name = element('new-entity-name');
    name.value = 'НовыйОбъект';
    showNameError('');
    // A click outside would lose the name typed: only Esc and "Отмена" close the dialog.
    showDialog('create-modal', { cancel: closeCreateDialog, keepOnOutsideClick: true, focus: name });
    name.select();
}

const spacesInNameText = 'Имя не может содержать пробелы: ссылки на объект читают имя до первого пробела.';

// The reason a name is refused, next to the name field (empty: none).
function showNameError(text) {
    const error = element('new-entity-name-error');
    error.textContent = text;
    error.classList.toggle('hidden', text === '');
    element('new-entity-name').setAttribute('aria-invalid', String(text !== ''));
}

function closeCreateDialog() {
    hideDialog('create-modal');
}

function createFromDialog() {
    const type = element('new-entity-type').value;
    const name = trimWhiteSpace(element('new-entity-name').value);
    // Settings and menus may stay without a name; every other block needs one.
    if (name === '' && type !== 'НАСТРОЙКИ' && type !== 'МЕНЮ') {
        alert('Пожалуйста, введите имя объекта.');
        return;
    }
    // A reference reads a name up to its first space: an object named with one could not be named.
    if ([...name].some((char) => isWhiteSpaceCode(char.charCodeAt(0)))) {
        showNameError(spacesInNameText);
        element('new-entity-name').focus();
        return;
    }
    closeCreateDialog();
    // A rename of the open block is answered first: a cancelled question creates nothing.
    whenOpenBlockApplied(() => openBlock(createBlock(type, name).id));
}

onClick('btn-create', openCreateDialog);
onClick('create-cancel', closeCreateDialog);
onClick('create-confirm', createFromDialog);
element('new-entity-name').addEventListener('input', () => showNameError(''));
element('new-entity-name').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    createFromDialog();
});
