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
    }
    renderTree();
}

function deleteActiveBlock() {
    if (activeBlockId === null) return;
    if (!confirm('Вы уверены, что хотите безвозвратно удалить этот объект из конфигурации?')) return;
    for (let index = configData.length - 1; index >= 0; index--) {
        if (configData[index].id === activeBlockId) configData.splice(index, 1);
    }
    changeRevision++;
    activeBlockId = null;
    showView('empty-state');
    renderTree();
}
