// The editor form of one block: opening a block in it, applying the form to the block
// ("Применить в ОЗУ") and deleting the block.

function openBlock(id) {
    if (activeBlockId !== null) saveActiveBlock();
    activeBlockId = id;
    const record = findBlock(id) || {};
    showView('workspace-area');
    element('edit-comments').value = record.comments || '';
    element('edit-type').value = record.type || '';
    element('edit-name').value = record.name || '';
    element('edit-content').value = record.content || '';
    renderTree();
    updatePreviewLive();
    checkOpenedBlock();
}

// Opens the block through openBlock and puts the caret at the start of its content line `line`
// (from 1, the lines of the content cut at every LF, as the service and the checks count them),
// scrolled into view. Without a line (a problem of the name or the comments) the name field takes
// the focus.
function openBlockAtLine(id, line) {
    const record = findBlock(id);
    if (record === undefined || record.type === 'EOF_COMMENTS') return;
    openBlock(id);
    // The tree draws only the rows near its visible part: the entry is brought into sight even
    // when the block was open already and the tree has been scrolled away from it since.
    revealTreeBlock(id);
    if (Number.isInteger(line) && line > 0) putCaretOnLine(line);
    else element('edit-name').focus();
}

// The caret at the start of the open block's content line `line`, the line scrolled into view.
function putCaretOnLine(line) {
    const area = element('edit-content');
    const offset = contentFieldOffsetOfLine(line);
    area.focus({ preventScroll: true });
    area.setSelectionRange(offset, offset);
    area.scrollTop = Math.max(0, caretTopInField(area, offset) - area.clientHeight / 3);
    area.scrollIntoView({ block: 'nearest' });
}

// Where content line `line` starts in the content field. Lines are counted in the text that
// applying stores; the field shows that text with each CR LF as one LF.
function contentFieldOffsetOfLine(line) {
    const area = element('edit-content');
    const record = findBlock(activeBlockId);
    const text = record ? fieldText(area.value, record.content) : area.value;
    let offset = 0;
    for (let number = 1; number < line; number++) {
        const end = text.indexOf('\n', offset);
        if (end < 0) break;
        offset = end + 1;
    }
    let joined = 0;
    for (let at = text.indexOf('\r\n'); at >= 0 && at < offset; at = text.indexOf('\r\n', at + 2)) joined++;
    return Math.min(offset - joined, area.value.length);
}

// The height at which the text before `offset` ends in the field, measured on a copy of the field
// laid out the same way (long lines wrap, so line numbers alone do not give it).
function caretTopInField(area, offset) {
    const style = getComputedStyle(area);
    const copy = document.createElement('div');
    for (const property of ['fontFamily', 'fontSize', 'fontWeight', 'lineHeight', 'letterSpacing', 'wordSpacing',
                            'tabSize', 'paddingTop', 'paddingLeft', 'paddingRight']) {
        copy.style[property] = style[property];
    }
    Object.assign(copy.style, { position: 'absolute', visibility: 'hidden', top: '0', left: '-10000px',
        boxSizing: 'content-box', whiteSpace: 'pre-wrap', overflowWrap: 'break-word',
        width: (area.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)) + 'px' });
    copy.textContent = area.value.slice(0, offset);
    const caret = document.createElement('span');
    caret.textContent = '\u200b';
    copy.appendChild(caret);
    document.body.appendChild(copy);
    const top = caret.offsetTop;
    copy.remove();
    return top;
}

// What applying the form would store in the open record.
function formValues(record) {
    return {
        comments: prefixComments(fieldText(element('edit-comments').value, record.comments)),
        name: element('edit-name').value,
        content: fieldText(element('edit-content').value, record.content),
    };
}

// Whether storing these values would change what the record gives in the file. Comments are
// compared after prefixing: the writer prefixes them anyway.
function changesRecord(values, record) {
    return values.comments !== prefixComments(record.comments || '') ||
        values.name !== (record.name || '') || values.content !== (record.content || '');
}

function saveActiveBlock() {
    if (activeBlockId === null) return;
    const record = findBlock(activeBlockId);
    if (record) {
        const values = formValues(record);
        if (changesRecord(values, record)) changeRevision++;
        record.comments = values.comments;
        record.name = values.name;
        record.content = values.content;
        element('edit-comments').value = values.comments;
        checkAfterChange([record]);
    }
    renderTree();
}

function deleteActiveBlock() {
    if (activeBlockId === null) return;
    if (!confirm('Вы уверены, что хотите безвозвратно удалить этот объект из конфигурации?')) return;
    const removed = [];
    for (let index = configData.length - 1; index >= 0; index--) {
        if (configData[index].id === activeBlockId) removed.push(...configData.splice(index, 1));
    }
    changeRevision++;
    activeBlockId = null;
    showView('empty-state');
    checkAfterChange([], removed);
    renderTree();
}
