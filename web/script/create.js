// The new-object dialog: a block of the chosen type and name added to the list and opened.

function createNewBlock() {
    const name = element('new-entity-name');
    name.value = 'НовыйОбъект';
    element('create-modal').classList.remove('hidden');
    name.focus();
    name.select();
}

function closeCreateModal() {
    element('create-modal').classList.add('hidden');
}

function confirmCreateBlock() {
    const type = element('new-entity-type').value;
    const name = trimWhiteSpace(element('new-entity-name').value);
    // Settings and menus may stay without a name; every other object needs one.
    if (name === '' && type !== 'НАСТРОЙКИ' && type !== 'МЕНЮ') {
        alert('Пожалуйста, введите имя объекта.');
        return;
    }
    let largestId = 0;
    for (const record of configData) {
        if (typeof record.id === 'number' && record.id > largestId) largestId = record.id;
    }
    const id = largestId + 1;
    const record = { id, type, name, comments: '# --- Новый объект ---', content: '' };
    configData.push(record);
    changeRevision++;
    checkAfterChange([record]);
    closeCreateModal();
    renderTree();
    openBlock(id);
}
