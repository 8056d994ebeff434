// "Где используется": a button in the open object's toolbar with the number of references to the
// object; it opens the list of the objects whose content refers to it, each with its line, and a
// click on an entry opens that object at that line. Only objects of a type that some form of
// reference can name (reference-forms.js) show it.
import { blockCaption } from './captions.js';
import { checkIndex, findOpenBlock, referencesTo } from './checks-index.js';
import { onChecksChanged } from './checks-run.js';
import { lineAtOffset } from './checks-scan.js';
import { clickOnEnter, element } from './dom.js';
import { openBlockAtLine } from './editor.js';
import { trimWhiteSpace } from './language.js';
import { asHtmlText } from './markup.js';
import { referableTypes } from './reference-forms.js';

const whereUsedShown = 50;
let whereUsedEntries = [];
let whereUsedLimit = whereUsedShown;
let whereUsedOf = null;

// The text of the content line that starts at `start`, trimmed and cut to a readable length.
function contentLineText(block, start) {
    const content = block.content || '';
    let end = content.indexOf('\n', start);
    if (end < 0) end = content.length;
    const text = trimWhiteSpace(content.slice(start, Math.min(end, start + 400)));
    return text.length > 120 ? text.slice(0, 120) + '…' : text;
}

function whereUsedOpen() {
    return !element('where-used-list').classList.contains('hidden');
}

function setWhereUsedOpen(open) {
    element('where-used-list').classList.toggle('hidden', !open);
    element('where-used-toggle').setAttribute('aria-expanded', String(open));
}

function showWhereUsed() {
    const section = element('where-used');
    const block = findOpenBlock();
    if (block === undefined || !checkIndex.ran || !referableTypes.has(block.type)) {
        section.classList.add('hidden');
        setWhereUsedOpen(false);
        whereUsedEntries = [];
        whereUsedOf = null;
        return;
    }
    if (whereUsedOf !== block) {
        whereUsedLimit = whereUsedShown;
        setWhereUsedOpen(false);
    }
    whereUsedOf = block;
    whereUsedEntries = referencesTo(block);
    element('where-used-toggle').textContent = '🔗 Где используется (' + whereUsedEntries.length + ')';
    section.classList.remove('hidden');
    if (whereUsedOpen()) drawWhereUsedList();
}

function drawWhereUsedList() {
    const shown = whereUsedEntries.slice(0, whereUsedLimit);
    let html = shown.length === 0 ? '<div class="where-used-none">Ссылок на этот объект нет</div>' : '';
    for (let index = 0; index < shown.length; index++) {
        const entry = shown[index];
        entry.line ??= lineAtOffset(entry.block.content || '', entry.offset);
        html += '<div class="where-used-entry" role="button" tabindex="0" data-entry="' + index + '"><span class="where-used-object">' +
            asHtmlText(blockCaption(entry.block)) + '</span><span class="where-used-line">строка ' + entry.line +
            '</span><code class="where-used-text">' + asHtmlText(contentLineText(entry.block, entry.offset)) + '</code></div>';
    }
    if (whereUsedEntries.length > whereUsedLimit) {
        html += '<button type="button" class="where-used-more">Показать ещё (' +
            (whereUsedEntries.length - whereUsedLimit) + ')</button>';
    }
    element('where-used-list').innerHTML = html;
}

element('where-used-toggle').addEventListener('click', () => {
    setWhereUsedOpen(!whereUsedOpen());
    if (whereUsedOpen()) drawWhereUsedList();
});

element('where-used-list').addEventListener('click', (event) => {
    if (event.target.closest('.where-used-more') !== null) {
        whereUsedLimit += whereUsedShown;
        drawWhereUsedList();
        return;
    }
    const entry = event.target.closest('.where-used-entry');
    if (entry === null) return;
    const found = whereUsedEntries[Number(entry.dataset.entry)];
    if (found === undefined) return;
    setWhereUsedOpen(false);
    openBlockAtLine(found.block.id, found.line);
});

// The list closes with Escape and with a click anywhere else.
document.addEventListener('click', (event) => {
    if (whereUsedOpen() && !element('where-used').contains(event.target)) setWhereUsedOpen(false);
});
document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && whereUsedOpen()) {
        setWhereUsedOpen(false);
        element('where-used-toggle').focus();
    }
});

clickOnEnter('where-used-list');

onChecksChanged((what) => {
    if (what.views || what.opened) showWhereUsed();
});
