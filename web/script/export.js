// The export: applies the open block and posts the whole list to the service (/api/save), naming
// the file it expects to replace: If-Match with the tag of the file as the page last loaded or
// exported it (If-None-Match: * when the load found no file), so that an export never overwrites a
// change it has not seen; `overwrite` leaves that out. A list with structure problems is not sent,
// overwriting or not: the page names the blocks instead. When the service refuses the list all
// the same (422), its reason is shown and the block it names is opened at the line it names; when
// the file changed on disk since the load (409), the conflict dialog asks what to do.
import { blocksWithProblems, currentProblems } from './checks-index.js';
import { showStructureProblems } from './check-panel.js';
import { ensureChecked } from './checks-run.js';
import { describeBlockProblem } from './checks-structure.js';
import { askAboutConflict } from './conflict.js';
import { element, nextTask, onClick } from './dom.js';
import { openBlockApplied, openBlockAtLine, unexportedChanges } from './editor.js';
import { onFormEdit } from './form.js';
import { loadConfigurationAgain } from './load.js';
import { countText } from './numbers.js';
import { failureReason, request } from './requests.js';
import { blocks, exported, exportSnapshot, fileTag, findBlock, loadState, revision, subscribe } from './store.js';

const exportFailureText = '❌ Ошибка при сохранении конфигурации';
const notLoadedExportText =
    '❌ Конфигурация не была загружена, экспорт отменён: файл оставлен без изменений.';
const nothingSavedText = 'Файл конфигурации не изменён; изменения остались на странице, экспорт можно повторить.';
const problemBlocksNamed = 10;

// Exports go out one after the other, so that each names the file that the one before it wrote.
let exportQueue = Promise.resolve();

function conditionHeaders(overwrite) {
    if (overwrite) return {};
    if (fileTag) return { 'If-Match': fileTag };
    if (loadState === 'missing') return { 'If-None-Match': '*' };
    return {};
}

// Posts the list's JSON (a Blob) to "/api/save" once the exports before it are answered; a
// success records the revision sent and the file's new tag. The body goes as a Blob: Chromium
// hands a string body of tens of megabytes to its network process several times slower than the
// same bytes as a Blob (50 MB: about 8 s against 2 s with the Blob's making).
function sendExport(body, sentRevision, overwrite, snapshot) {
    const sent = exportQueue.then(async () => {
        const response = await request('/api/save', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', ...conditionHeaders(overwrite) },
            body,
        });
        if (response.ok) exported(sentRevision, response.headers.get('ETag'), snapshot);
        return response;
    });
    exportQueue = sent.catch(() => {});
    return sent;
}

export async function exportConfiguration(overwrite = false) {
    if (!(await openBlockApplied())) return;
    if (loadState === 'loading' || loadState === 'outline' || loadState === 'failed') {
        alert(notLoadedExportText);
        return;
    }
    if (refuseExportWithProblems()) return;
    const sent = blocks.slice();
    const sentRevision = revision;
    const snapshot = exportSnapshot();
    // The texts as they stand now: an edit applied while the text is made is not part of it.
    const body = await listAsJsonBlob(sent.map(({ id, type, name, comments, content }) =>
        ({ id, type, name, comments, content })));
    let response;
    try {
        response = await sendExport(body, sentRevision, overwrite, snapshot);
    } catch (error) {
        // No answer: the file is as it was, and the page keeps every change for another try.
        console.error('Ошибка при сохранении конфигурации:', error);
        alert(exportFailureText + ': ' + failureReason(error) + '.\n\n' + nothingSavedText);
        return;
    }
    showUnexported();
    if (response.ok) {
        alert('✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/');
    } else if (response.status === 422) {
        await showRefusedExport(response, sent);
    } else if (response.status === 409) {
        await resolveConflict(response);
    } else {
        alert(exportFailureText);
    }
}

// The JSON of the list as a Blob whose bytes are the UTF-8 of JSON.stringify(list): made 500 blocks
// at a time, each piece's text turned into a Blob of its own at once, with the page's other work let
// in every 12 ms. A Blob made of one text of 57 MB encoded it in one task of more than half a
// second, and one made of the texts of a whole slice in tasks of 70 ms; the Blob of Blobs only
// refers to their bytes.
const exportSliceMs = 12;
const exportPieceBlocks = 500;

async function listAsJsonBlob(list) {
    const pieces = [];
    let index = 0;
    let until = performance.now() + exportSliceMs;
    do {
        const end = Math.min(list.length, index + exportPieceBlocks);
        const elements = JSON.stringify(list.slice(index, end)).slice(1, -1);
        pieces.push(new Blob([(index === 0 ? '[' : ',') + elements + (end === list.length ? ']' : '')]));
        index = end;
        if (index < list.length && performance.now() >= until) {
            await nextTask();
            until = performance.now() + exportSliceMs;
        }
    } while (index < list.length);
    return new Blob(pieces, { type: 'application/json' });
}

// The blocks with structure problems, named in an alert; the export is then not sent. Gives
// whether it was refused.
function refuseExportWithProblems() {
    ensureChecked();
    if (blocksWithProblems() === 0) return false;
    const named = [];
    let count = 0;
    for (const block of blocks) {
        const problems = currentProblems(block);
        if (problems.length === 0) continue;
        count++;
        if (named.length < problemBlocksNamed) named.push(describeBlockProblem(block, problems[0]));
    }
    alert('❌ Экспорт отменён, файл оставлен без изменений: блоков с ошибками структуры ' + count +
        '. Такие блоки загрузились бы из файла не такими, как написаны.\n\n' + named.join('\n') +
        (count > named.length ? '\n…и ещё ' + (count - named.length) : '') +
        '\n\nСписок — на панели «Проверка конфигурации».');
    showStructureProblems();
    return true;
}

// The service's answer to a list it would not write: the failure text, its reason below, and the
// block it names opened at its line. The block is found by its position in the list that was
// sent (ids may repeat in a list), checked against the id the answer gives.
async function showRefusedExport(response, sent) {
    const reason = (await response.text()).trim();
    alert(exportFailureText + (reason === '' ? '' : '\n\n' + reason));
    const index = Number.parseInt(response.headers.get('X-Block-Index'), 10);
    const id = Number.parseInt(response.headers.get('X-Block-Id'), 10);
    const line = Number.parseInt(response.headers.get('X-Block-Line'), 10);
    let block = Number.isInteger(index) ? sent[index] : undefined;
    if (block === undefined || (Number.isInteger(id) && block.id !== id)) block = findBlock(id);
    if (block !== undefined && blocks.includes(block)) {
        openBlockAtLine(block.id, Number.isInteger(line) ? line : null);
    }
}

// The file changed on disk: the user chooses to load it again, to overwrite it, or to cancel.
async function resolveConflict(response) {
    let reason = '';
    try {
        reason = (await response.text()).trim();
    } catch {
        // the reason is a courtesy; the dialog says what happened without it
    }
    const choice = await askAboutConflict(reason);
    if (choice === 'reload') await loadConfigurationAgain();
    else if (choice === 'overwrite') await exportConfiguration(true);
}

onClick('btn-export', () => exportConfiguration());

// Beside the export button: how many objects the file does not hold as the page does. Counted
// again after every change, and after a pause in typing.
function showUnexported() {
    const count = unexportedChanges();
    const note = element('unexported-changes');
    note.textContent = count === 0 ? '' : 'Не экспортировано: ' + countText(count, ['объект', 'объекта', 'объектов']);
    note.classList.toggle('hidden', count === 0);
}

let unexportedTimer = 0;
function showUnexportedSoon() {
    clearTimeout(unexportedTimer);
    unexportedTimer = setTimeout(showUnexported, 150);
}

subscribe(showUnexported);
onFormEdit(showUnexportedSoon);
