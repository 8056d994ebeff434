// The editor form of the open block: comments, type, name and content (the content field behind
// its own surface, content-field.js). Filled when a block opens; what applying would store is read
// from it; listeners hear of every edit.
import { contentText, onContentEdit, showContent } from './content-field.js';
import { element } from './dom.js';
import { fieldText, prefixComments } from './text.js';

const listeners = [];

// Shows a block's texts in the form.
export function fillForm(block) {
    element('edit-comments').value = block.comments || '';
    element('edit-type').value = block.type || '';
    element('edit-name').value = block.name || '';
    showContent(block.id, block.content || '', block.type || '');
}

// What applying the form would store in the block: { comments (prefixed), name, content }.
export function formValues(block) {
    return {
        comments: prefixComments(fieldText(element('edit-comments').value, block.comments)),
        name: element('edit-name').value,
        content: fieldText(contentText(), block.content),
    };
}

// The comments as applying stored them, shown in their field.
export function showComments(text) {
    element('edit-comments').value = text;
}

export function formType() {
    return element('edit-type').value;
}

export function formName() {
    return element('edit-name').value;
}

export function focusNameField() {
    element('edit-name').focus();
}

export function focusCommentsField() {
    element('edit-comments').focus();
}

// `listener(field, how, edit)` after every edit, with the field edited: 'comments', 'name' or
// 'content'; for the content, how it was edited: 'typed', or 'inserted' (a ready-made piece), and
// what changed (onContentEdit's edit; null for the other fields).
export function onFormEdit(listener) {
    listeners.push(listener);
}

function tellEdited(field, how = 'typed', edit = null) {
    for (const listener of listeners) listener(field, how, edit);
}

element('edit-comments').addEventListener('input', () => tellEdited('comments'));
element('edit-name').addEventListener('input', () => tellEdited('name'));
onContentEdit((how, edit) => tellEdited('content', how, edit));
