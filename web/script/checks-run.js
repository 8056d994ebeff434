// When the checks run: once over the whole configuration after the load, for one block after it
// is applied, over the list after a block is created or deleted, and on the open block's form at
// every keystroke. Each run then refreshes what shows its results.

// The full run after the load, in two tasks of their own after the tree is drawn: the structure
// of every block (the tree's marks and the count), then the references and names.
function checkAfterLoad() {
    setTimeout(() => {
        if (checkIndex.structureRan) return;
        checkStructureOfAll();
        checkOpenBlockForm();
        refreshCheckSummary();
        if (checkIndex.problemRecords > 0) redrawTreeMarks();
        setTimeout(() => {
            if (!checkIndex.ran) finishChecks();
            // Where an object is used is then read from a reverse index, made now rather than at
            // the first object opened.
            setTimeout(() => referrersOf(''), 0);
        }, 0);
    }, 0);
}

function finishChecks() {
    readReferencesOfAll();
    refreshCheckViews();
}

// The checks must have run before anything relies on them (an export right after the load, the
// panel, a reference followed).
function ensureChecked() {
    if (!checkIndex.structureRan) {
        checkStructureOfAll();
        checkOpenBlockForm();
        if (checkIndex.problemRecords > 0) redrawTreeMarks();
    }
    if (!checkIndex.ran) finishChecks();
}

// After the list was loaded again in place (a conflict resolved, a version restored): what the
// checks held belongs to the old list, so the whole run is made again at once and shown.
function checkAfterReload() {
    checkIndex.structureRan = false;
    checkIndex.ran = false;
    checkIndex.live = null;
    ensureChecked();
    refreshCheckViews();
    redrawTreeMarks();
}

// After records were applied, created (changed) or deleted (removed); the tree is redrawn by the
// caller.
function checkAfterChange(changed, removed = []) {
    if (!checkIndex.structureRan) return; // the full run, still to come, sees the change
    if (!checkIndex.ran) finishChecks();
    let any = removed.length > 0;
    for (const record of removed) forgetRecordCheck(record);
    for (const record of changed) any = updateRecordCheck(record) || any;
    if (any) refreshCheckViews();
}

// The open block's form as it would be applied, checked as typed: the list under the field, and
// the tree's mark and the count when the block's state changes.
function checkOpenBlockForm() {
    const record = openRecord();
    if (record === undefined) {
        checkIndex.live = null;
        showFieldProblems([]);
        return;
    }
    const marked = blockMarker(record.id);
    const values = formValues(record);
    const problems = findBlockProblems({ id: record.id, type: record.type, name: values.name,
                                         comments: values.comments, content: values.content });
    checkIndex.live = { id: record.id, problems };
    showFieldProblems(problems);
    if (checkIndex.structureRan && blockMarker(record.id) !== marked) {
        redrawTreeMarks();
        refreshCheckSummary();
        if (checkPanelOpen()) renderCheckPanel();
    }
}

// After a block is opened: its form's problems and where it is used.
function checkOpenedBlock() {
    checkOpenBlockForm();
    showWhereUsed();
}

function refreshCheckViews() {
    refreshCheckSummary();
    if (checkPanelOpen()) renderCheckPanel();
    showWhereUsed();
}

// The tree shows the marks through blockMarker; it is redrawn here, in one place, when they change.
function redrawTreeMarks() {
    renderTree();
}

for (const id of ['edit-content', 'edit-name', 'edit-comments']) {
    element(id).addEventListener('input', () => checkOpenBlockForm());
}
