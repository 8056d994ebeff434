// The content field of the editor form (#edit-content) behind the small surface that the rest of
// the page uses: its text, a listener for edits, insertion at the selection, selecting a stored
// text's range, and the caret put on a line. Another editor can take the text area's place by
// giving the same surface.
import { element } from './dom.js';
import { fieldText } from './text.js';

const listeners = [];

function area() {
    return element('edit-content');
}

// The text as the field shows it (line ends as LF).
export function contentText() {
    return area().value;
}

// Shows a new text (another block opened); the edit listeners are not told.
export function setContentText(text) {
    area().value = text;
}

// `listener()` after every edit of the text, typed or inserted.
export function onContentEdit(listener) {
    listeners.push(listener);
}

function tellEdited() {
    for (const listener of listeners) listener();
}

area().addEventListener('input', tellEdited);

// Replaces the selection (or inserts at the caret) with the text and leaves the caret right after
// it with nothing selected, without moving the focus to the field.
export function insertAtSelection(text) {
    const field = area();
    field.setRangeText(text, field.selectionStart, field.selectionEnd, 'end');
    tellEdited();
}

// Where content line `line` (from 1, the lines of `storedText` cut at every LF, as the service and
// the checks count them) starts in the field, which shows each CR LF of the stored text as one LF.
function offsetOfLine(line, storedText) {
    const field = area();
    const text = fieldText(field.value, storedText);
    let offset = 0;
    for (let number = 1; number < line; number++) {
        const end = text.indexOf('\n', offset);
        if (end < 0) break;
        offset = end + 1;
    }
    let joined = 0;
    for (let at = text.indexOf('\r\n'); at >= 0 && at < offset; at = text.indexOf('\r\n', at + 2)) joined++;
    return Math.min(offset - joined, field.value.length);
}

// The height at which the text before `offset` ends in the field, measured on a copy of the field
// laid out the same way (long lines wrap, so line numbers alone do not give it).
function caretTop(field, offset) {
    const style = getComputedStyle(field);
    const copy = document.createElement('div');
    for (const property of ['fontFamily', 'fontSize', 'fontWeight', 'lineHeight', 'letterSpacing', 'wordSpacing',
                            'tabSize', 'paddingTop', 'paddingLeft', 'paddingRight']) {
        copy.style[property] = style[property];
    }
    Object.assign(copy.style, { position: 'absolute', visibility: 'hidden', top: '0', left: '-10000px',
        boxSizing: 'content-box', whiteSpace: 'pre-wrap', overflowWrap: 'break-word',
        width: (field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)) + 'px' });
    copy.textContent = field.value.slice(0, offset);
    const caret = document.createElement('span');
    caret.textContent = '\u200b';
    copy.appendChild(caret);
    document.body.appendChild(copy);
    const top = caret.offsetTop;
    copy.remove();
    return top;
}

// The caret at the start of content line `line` of the stored text, the field focused and the
// line scrolled into view.
export function putCaretOnLine(line, storedText) {
    const field = area();
    const offset = offsetOfLine(line, storedText);
    field.focus({ preventScroll: true });
    field.setSelectionRange(offset, offset);
    field.scrollTop = Math.max(0, caretTop(field, offset) - field.clientHeight / 3);
    field.scrollIntoView({ block: 'nearest' });
}

// Selects `length` characters at `offset` of the stored text and scrolls the field so that their
// line is in sight; with `focus` the field takes the focus as well.
export function selectStoredRange(storedText, offset, length, focus) {
    const field = area();
    if (focus) field.focus({ preventScroll: true });
    const before = (storedText || '').slice(0, offset).replace(/\r\n?/g, '\n');
    const at = Math.min(before.length, field.value.length);
    const lines = before.split('\n').length - 1;
    const lineHeight = parseFloat(getComputedStyle(field).lineHeight) || 17;
    field.scrollTop = Math.max(0, lines * lineHeight - field.clientHeight / 3);
    field.setSelectionRange(at, Math.min(at + length, field.value.length));
}
