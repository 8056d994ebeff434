// The leave-page question: the browser asks before a page with changes not yet exported is left.

function hasUnexportedChanges() {
    if (changeRevision !== exportedRevision) return true;
    if (activeBlockId === null) return false;
    const record = findBlock(activeBlockId);
    if (!record) return false;
    return changesRecord(formValues(record), record);
}

window.addEventListener('beforeunload', (event) => {
    if (!hasUnexportedChanges()) return;
    event.preventDefault();
    event.returnValue = '';
});
