// "Где используется": under the open object's form, the objects whose content refers to it, each
// with its line; a click opens that object at that line. Only objects that a reference can name
// (catalogues, documents, charts of accounts, registers, procedures) show it.

const whereUsedShown = 50;
let whereUsedEntries = [];
let whereUsedLimit = whereUsedShown;
let whereUsedOf = null;

const referableTypes = new Set(referenceKinds.flatMap((kind) => kind.targets));

// The text of the content line that starts at `start`, trimmed and cut to a readable length.
function contentLineText(record, start) {
    const content = record.content || '';
    let end = content.indexOf('\n', start);
    if (end < 0) end = content.length;
    const text = trimStructureSpace(content.slice(start, Math.min(end, start + 400)));
    return text.length > 120 ? text.slice(0, 120) + '…' : text;
}

function objectCaption(record) {
    return (record.type || '') + ' ' + (record.name || '<Без имени>');
}

function showWhereUsed() {
    const section = element('where-used');
    const record = activeBlockId === null ? undefined : findBlock(activeBlockId);
    if (record === undefined || !checkIndex.ran || !referableTypes.has(record.type)) {
        section.classList.add('hidden');
        whereUsedEntries = [];
        whereUsedOf = null;
        return;
    }
    if (whereUsedOf !== record) whereUsedLimit = whereUsedShown;
    whereUsedOf = record;
    whereUsedEntries = referencesTo(record);
    for (const entry of whereUsedEntries.slice(0, whereUsedLimit)) {
        entry.line = lineAtOffset(entry.record.content || '', entry.offset);
    }
    let html = '<div class="where-used-title">Где используется' +
        (whereUsedEntries.length === 0 ? ': ссылок на этот объект нет' : ' (' + whereUsedEntries.length + ')') + '</div>';
    for (let index = 0; index < Math.min(whereUsedEntries.length, whereUsedLimit); index++) {
        const entry = whereUsedEntries[index];
        html += '<div class="where-used-entry" data-entry="' + index + '"><span class="where-used-object">' +
            asHtmlText(objectCaption(entry.record)) + '</span><span class="where-used-line">строка ' + entry.line +
            '</span><code class="where-used-text">' + asHtmlText(contentLineText(entry.record, entry.offset)) + '</code></div>';
    }
    if (whereUsedEntries.length > whereUsedLimit) {
        html += '<button type="button" class="where-used-more">Показать ещё (' +
            (whereUsedEntries.length - whereUsedLimit) + ')</button>';
    }
    section.innerHTML = html;
    section.classList.remove('hidden');
}

element('where-used').addEventListener('click', (event) => {
    if (event.target.closest('.where-used-more') !== null) {
        whereUsedLimit += whereUsedShown;
        showWhereUsed();
        return;
    }
    const entry = event.target.closest('.where-used-entry');
    if (entry === null) return;
    const found = whereUsedEntries[Number(entry.dataset.entry)];
    if (found !== undefined) openBlockAtLine(found.record.id, found.line);
});
