// When the checks run: once over the whole configuration after the load, for the blocks of every
// change of the list, and on the open block's form at every edit. Each run then tells those who
// show its results:
//   onChecksChanged(listener)  listener({ marks, views, opened }): the tree's marks changed (marks),
//                              the totals and lists changed (views), another block was opened
//   onFormChecked(listener)    listener(problems): the structure problems of the open block's
//                              form as typed, after every edit
import { blockMarker, checkIndex, checkStructureOfAll, continueFullCheck, findOpenBlock, forgetBlockCheck,
    makeReferrersUntil, readReferencesOfAll, startFullCheck, updateBlockCheck } from './checks-index.js';
import { element } from './dom.js';
import { findBlockProblems, lineByteBound } from './checks-structure.js';
import { sameNesting } from './code-structure.js';
import { contentVersion } from './content-field.js';
import { formValues, onFormEdit } from './form.js';
import { groupedNumber } from './numbers.js';
import { probed } from './probe.js';
import { subscribe } from './store.js';

const changeListeners = [];
const formListeners = [];

export function onChecksChanged(listener) {
    changeListeners.push(listener);
}

export function onFormChecked(listener) {
    formListeners.push(listener);
}

function tellChanged(what) {
    const change = { marks: false, views: false, opened: false, ...what };
    for (const listener of changeListeners) listener(change);
}

// The totals and lists are shown anew.
export function refreshCheckViews() {
    tellChanged({ views: true });
}

// The full run after the load, in slices of its own after the tree is drawn (no task of the page
// takes long, also at tens of thousands of blocks): the structure of every block (then the tree's
// marks and the count), then the references and names. The progress line under the search says
// how far it is. A change of the list meanwhile ends the slices: the run is then made whole at
// once (ensureChecked), before the change is taken in.
const checkSliceMs = 12;
let slicedCheck = null;
const checkSliceChannel = new MessageChannel();
checkSliceChannel.port1.onmessage = () => {
    if (slicedCheck !== null) continueSlicedCheck();
    else continueReferrers();
};

function checkAfterLoad() {
    slicedCheck = startFullCheck();
    showCheckProgress();
    setTimeout(continueSlicedCheck, 0);
}

function continueSlicedCheck() {
    const job = slicedCheck;
    if (job === null) return;
    const structureBefore = checkIndex.structureRan;
    const done = continueFullCheck(job, performance.now() + checkSliceMs);
    if (!structureBefore && checkIndex.structureRan) {
        checkOpenBlockForm();
        tellChanged({ views: true, marks: checkIndex.problemBlocks > 0 });
    }
    if (!done) {
        showCheckProgress();
        checkSliceChannel.port2.postMessage(null);
        return;
    }
    slicedCheck = null;
    showCheckProgress();
    refreshCheckViews();
    // Where a block is used is then read from a reverse index, made now in slices rather than at
    // the first block opened.
    makingReferrers = true;
    checkSliceChannel.port2.postMessage(null);
}

// The reverse index in slices after the checks; a change of the list meanwhile drops what was
// made (it is then made whole when first needed).
let makingReferrers = false;

function continueReferrers() {
    if (!makingReferrers) return;
    if (makeReferrersUntil(performance.now() + checkSliceMs)) makingReferrers = false;
    else checkSliceChannel.port2.postMessage(null);
}

function stopMakingReferrers() {
    if (!makingReferrers) return;
    makingReferrers = false;
    checkIndex.referrers = null;
}

// Ends the slices of a run still going; it is made whole by whoever needs it.
function stopSlicedCheck() {
    if (slicedCheck === null) return;
    slicedCheck = null;
    checkIndex.structureRan = false;
    checkIndex.ran = false;
    showCheckProgress();
}

function showCheckProgress() {
    const line = element('check-progress');
    const job = slicedCheck;
    if (job === null) {
        line.classList.add('hidden');
        line.removeAttribute('aria-busy');
        return;
    }
    const total = job.total || 0;
    const step = job.step === 'structure' ? 'структура' : 'ссылки';
    line.textContent = 'Проверка конфигурации (' + step + '): ' + groupedNumber(Math.min(job.next, total)) +
        ' из ' + groupedNumber(total);
    line.setAttribute('aria-busy', 'true');
    line.classList.remove('hidden');
}

function finishChecks() {
    readReferencesOfAll();
    refreshCheckViews();
}

// The checks must have run before anything relies on them (an export right after the load, the
// panel, a reference followed).
export function ensureChecked() {
    stopSlicedCheck();
    if (!checkIndex.structureRan) {
        checkStructureOfAll();
        checkOpenBlockForm();
        if (checkIndex.problemBlocks > 0) tellChanged({ marks: true });
    }
    if (!checkIndex.ran) finishChecks();
}

// After the list was loaded again in place (a conflict resolved, a version restored): what the
// checks held belongs to the old list, so the whole run is made again at once and shown.
function checkAfterReload() {
    stopSlicedCheck();
    stopMakingReferrers();
    checkIndex.structureRan = false;
    checkIndex.ran = false;
    checkIndex.live = null;
    ensureChecked();
    tellChanged({ views: true, marks: true });
}

// After blocks were changed or added (changed) or removed (removed).
const checkAfterChange = probed('checkAfterChange', function checkAfterChange(changed, removed) {
    if (slicedCheck !== null) ensureChecked(); // the blocks checked already may be the changed ones
    stopMakingReferrers();
    if (!checkIndex.structureRan) return; // the full run, still to come, sees the change
    if (!checkIndex.ran) finishChecks();
    let any = removed.length > 0;
    for (const block of removed) forgetBlockCheck(block);
    for (const block of changed) any = updateBlockCheck(block) || any;
    if (any) refreshCheckViews();
});

// The open block's form as it would be applied, checked as typed: the list under the field, and
// the tree's mark and the count when the block's state changes. `edit` is what an edit of the
// content changed (onFormEdit's), or null.
let formChecked = { block: null, version: null };

const checkOpenBlockForm = probed('checkOpenBlockForm', function checkOpenBlockForm(edit = null) {
    const block = findOpenBlock();
    if (block === undefined) {
        checkIndex.live = null;
        formChecked = { block: null, version: null };
        for (const listener of formListeners) listener([]);
        return;
    }
    if (edit !== null && keepsStructureProblems(block, edit)) {
        formChecked.version = edit.version;
        for (const listener of formListeners) listener(checkIndex.live.problems);
        return;
    }
    const marked = blockMarker(block.id);
    const values = formValues(block);
    const problems = findBlockProblems({ id: block.id, type: block.type, name: values.name,
                                         comments: values.comments, content: values.content });
    checkIndex.live = { id: block.id, problems };
    formChecked = { block, version: contentVersion() };
    for (const listener of formListeners) listener(problems);
    if (checkIndex.structureRan && blockMarker(block.id) !== marked) tellChanged({ marks: true, views: true });
});

// Whether an edit of the content leaves the problems of the last check as they were, without
// reading every line again: typing inside one line that keeps its nesting keyword changes neither
// the nesting of any line nor the line numbers, and a line far below the bound of its length
// (at most 3 bytes a character, 4 of indentation a level) cannot have crossed it.
function keepsStructureProblems(block, edit) {
    if (formChecked.block !== block || formChecked.version !== edit.previous || checkIndex.live?.id !== block.id) {
        return false;
    }
    const line = edit.line;
    return line !== null && sameNesting(line.before, line.after) &&
        Math.max(line.before.length, line.after.length) * 3 + 4 * edit.lines <= lineByteBound;
}

// The list loaded (the first time, or again), changed, or another block opened.
let loadedBefore = false;
subscribe((change) => {
    switch (change.kind) {
    case 'contents':
    case 'replaced':
        if (loadedBefore) {
            checkAfterReload();
        } else {
            loadedBefore = true;
            checkAfterLoad();
        }
        break;
    case 'changed':
        checkAfterChange(change.changed, change.removed);
        break;
    case 'opened':
        checkOpenBlockForm();
        tellChanged({ opened: true });
        break;
    default:
        break;
    }
});

onFormEdit((field, how, edit) => checkOpenBlockForm(field === 'content' ? edit : null));
