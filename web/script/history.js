// The version history ("История версий"): the versions that the service keeps of the configuration
// file, newest first, each with how many objects it changes against the file (the service counts
// them after the list is shown, one version after the other); a chosen version is compared with
// the configuration as the page holds it, at the level of blocks, and can be restored, after which
// the page loads the configuration again. A version of tens of megabytes is compared while it
// arrives, in slices of a few milliseconds, with its progress said once it takes more than a
// moment; choosing another version, or closing the dialog, abandons it.
import { blockListComparison } from './block-diff.js';
import { readBlocksInPieces } from './block-stream.js';
import { blockCaption } from './captions.js';
import { hideDialog, showDialog } from './dialogs.js';
import { element, nextTask, onClick } from './dom.js';
import { hasUnexportedChanges } from './editor.js';
import { loadConfigurationAgain } from './load.js';
import { countText, groupedNumber } from './numbers.js';
import { answerFailure, answerJson, failureReason, request, RequestFailure } from './requests.js';
import { blocks } from './store.js';

// The versions as last listed, and the name of the chosen one.
let historyVersions = [];
let chosenVersion = null;
// Answers that come back after another version was chosen are not shown.
let historyRequest = 0;
// The counts of an older opening of the list are not asked for nor shown.
let listRound = 0;

// The comparison works in slices of this many milliseconds, and says how far it is once it takes
// longer than a moment.
const comparisonSliceMs = 12;
const progressAfterMs = 300;
const objectForms = ['объект', 'объекта', 'объектов'];

// How many objects, and lines of one object, the comparison shows before it only counts the rest.
const historyShownObjects = 300;
const historyShownLines = 200;

function versionTimeText(version) {
    const time = new Date(version.time);
    if (Number.isNaN(time.getTime())) return version.time;
    return time.toLocaleString('ru-RU', {
        year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
    });
}

function sizeText(bytes) {
    if (bytes < 1024) return bytes + ' Б';
    if (bytes < 1024 * 1024) return (bytes / 1024).toLocaleString('ru-RU', { maximumFractionDigits: 1 }) + ' КБ';
    return (bytes / 1024 / 1024).toLocaleString('ru-RU', { maximumFractionDigits: 1 }) + ' МБ';
}

function textNode(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    node.textContent = text;
    return node;
}

async function openHistoryDialog() {
    const round = ++listRound;
    chosenVersion = null;
    historyVersions = [];
    element('history-restore').disabled = true;
    element('history-list').replaceChildren(textNode('div', 'history-note', 'Загрузка списка версий…'));
    element('history-diff').replaceChildren();
    showDialog('history-modal', { cancel: closeHistoryDialog, focus: element('history-close') });
    try {
        const response = await request('/api/history');
        if (!response.ok) throw await answerFailure(response);
        historyVersions = await answerJson(response);
        if (!Array.isArray(historyVersions)) throw new RequestFailure('ответ сервера не является списком версий');
    } catch (error) {
        if (round !== listRound) return;
        historyVersions = [];
        console.error('Ошибка при загрузке истории версий:', error);
        element('history-list').replaceChildren(
            textNode('div', 'history-note', '❌ Не удалось загрузить историю версий: ' + failureReason(error)));
        return;
    }
    if (round !== listRound) return;
    renderHistoryList();
    fillVersionChanges(round);
}

function closeHistoryDialog() {
    historyRequest++;
    listRound++;
    hideDialog('history-modal');
}

function changesText(changes) {
    const total = changes.onlyInVersion + changes.notInVersion + changes.changed;
    return total === 0 ? 'совпадает с файлом' : 'изменяет ' + countText(total, objectForms);
}

// How many objects each version changes against the file, newest first, each as it comes.
async function fillVersionChanges(round) {
    for (const version of historyVersions) {
        let text;
        let title;
        try {
            const response = await request('/api/history/' + encodeURIComponent(version.name) + '/changes');
            if (!response.ok) throw await answerFailure(response);
            const changes = await answerJson(response);
            if (![changes?.onlyInVersion, changes?.notInVersion, changes?.changed].every(Number.isInteger)) {
                throw new RequestFailure('ответ сервера не является числом изменений');
            }
            text = changesText(changes);
            title = 'Против файла: есть только в версии — ' + groupedNumber(changes.onlyInVersion) +
                    ', нет в версии — ' + groupedNumber(changes.notInVersion) +
                    ', изменены — ' + groupedNumber(changes.changed);
        } catch (error) {
            console.error('Ошибка при подсчёте изменений версии:', error);
            text = 'изменения не сосчитаны';
            title = failureReason(error);
        }
        if (round !== listRound) return;
        const item = historyItems().find((candidate) => candidate.dataset.version === version.name);
        const note = item?.querySelector('.history-changes');
        if (note) {
            note.textContent = text;
            note.title = title;
            note.classList.remove('pending');
        }
    }
}

// The versions as a list box: ↑/↓, Home and End move through it, Enter or Space (or a click)
// chooses the version to compare; the chosen one is marked.
function renderHistoryList() {
    const list = element('history-list');
    if (historyVersions.length === 0) {
        list.replaceChildren(textNode('div', 'history-note',
            'Версий пока нет: при каждом экспорте прежний файл сохраняется здесь.'));
        return;
    }
    list.replaceChildren(...historyVersions.map((version, index) => {
        const item = document.createElement('div');
        item.className = 'history-item';
        item.id = 'history-version-' + index;
        item.setAttribute('role', 'option');
        item.title = version.name;
        item.dataset.version = version.name;
        item.appendChild(textNode('div', 'history-time', versionTimeText(version)));
        item.appendChild(textNode('div', 'history-size', sizeText(version.size)));
        item.appendChild(textNode('div', 'history-changes pending', 'изменения считаются…'));
        return item;
    }));
    markChosenVersion();
    list.firstElementChild.focus();
}

function historyItems() {
    return [...element('history-list').querySelectorAll('.history-item')];
}

function markChosenVersion() {
    const items = historyItems();
    const chosen = items.findIndex((item) => item.dataset.version === chosenVersion);
    items.forEach((item, index) => {
        item.classList.toggle('active', index === chosen);
        item.setAttribute('aria-selected', String(index === chosen));
        item.tabIndex = index === Math.max(chosen, 0) ? 0 : -1;
    });
}

element('history-list').addEventListener('click', (event) => {
    const item = event.target.closest('.history-item');
    if (item !== null) chooseVersion(item.dataset.version);
});

element('history-list').addEventListener('keydown', (event) => {
    const items = historyItems();
    const at = items.indexOf(document.activeElement);
    if (at < 0) return;
    let next = at;
    switch (event.key) {
    case 'ArrowDown': next = Math.min(at + 1, items.length - 1); break;
    case 'ArrowUp': next = Math.max(at - 1, 0); break;
    case 'Home': next = 0; break;
    case 'End': next = items.length - 1; break;
    case 'Enter':
    case ' ':
        event.preventDefault();
        chooseVersion(items[at].dataset.version);
        return;
    default: return;
    }
    event.preventDefault();
    items[at].tabIndex = -1;
    items[next].tabIndex = 0;
    items[next].focus();
});

async function chooseVersion(name) {
    chosenVersion = name;
    markChosenVersion();
    element('history-restore').disabled = true;
    const asked = ++historyRequest;
    const superseded = () => asked !== historyRequest;
    const diff = element('history-diff');
    diff.replaceChildren(textNode('div', 'history-note', 'Загрузка версии…'));
    diff.setAttribute('aria-busy', 'true');
    let result;
    try {
        result = await compareVersion(name, superseded);
    } catch (error) {
        if (superseded()) return;
        console.error('Ошибка при загрузке версии:', error);
        diff.removeAttribute('aria-busy');
        diff.replaceChildren(textNode('div', 'history-note', '❌ Не удалось загрузить версию: ' + failureReason(error)));
        return;
    }
    if (superseded()) return;
    diff.removeAttribute('aria-busy');
    renderVersionDiff(result);
    element('history-restore').disabled = false;
}

// Read as a change from the version (было) to the page (стало): the page's blocks as they are when
// the version is chosen, filed while the version is asked for, then compared with the version's
// blocks as they arrive. Nothing (undefined) once superseded.
async function compareVersion(name, superseded) {
    const started = performance.now();
    const comparison = blockListComparison(blocks);
    const answer = request('/api/history/' + encodeURIComponent(name));
    let sliceEnd = performance.now() + comparisonSliceMs;
    while (!comparison.index(sliceEnd)) {
        await nextTask();
        sliceEnd = performance.now() + comparisonSliceMs;
        if (superseded()) break;
    }
    const response = await answer;
    if (superseded()) {
        response.body?.cancel().catch(() => {});
        return undefined;
    }
    if (!response.ok) throw await answerFailure(response);
    let compared = 0;
    let progressShown = 0;
    await readBlocksInPieces(response, {
        onBlocks(versionBlocks) {
            for (const block of versionBlocks) comparison.compare(block);
            compared += versionBlocks.length;
        },
        onProgress() {
            const now = performance.now();
            if (now - started < progressAfterMs || now - progressShown < 100) return;
            progressShown = now;
            showComparisonProgress(compared);
        },
        cancelled: superseded,
        sliceMs: comparisonSliceMs,
    });
    return superseded() ? undefined : comparison.result();
}

function showComparisonProgress(compared) {
    const note = textNode('div', 'history-note history-progress',
        'Сравнение с версией… сравнено объектов версии: ' + groupedNumber(compared));
    note.setAttribute('role', 'status');
    element('history-diff').replaceChildren(note);
}

function diffSection(title, className, items, describe) {
    const section = document.createElement('div');
    section.className = 'history-section ' + className;
    section.appendChild(textNode('div', 'history-section-title', title + ': ' + items.length));
    for (const item of items.slice(0, historyShownObjects)) section.appendChild(describe(item));
    if (items.length > historyShownObjects) {
        section.appendChild(textNode('div', 'history-note', '… и ещё ' + (items.length - historyShownObjects)));
    }
    return section;
}

function changedLines(label, changes) {
    const block = document.createElement('div');
    block.className = 'history-lines';
    if (label) block.appendChild(textNode('div', 'history-lines-label', label));
    for (const change of changes.slice(0, historyShownLines)) {
        block.appendChild(textNode('div', 'history-line ' + change.kind,
            (change.kind === 'added' ? '+ ' : '− ') + change.text));
    }
    if (changes.length > historyShownLines) {
        block.appendChild(textNode('div', 'history-note', '… и ещё строк: ' + (changes.length - historyShownLines)));
    }
    return block;
}

function renderVersionDiff({ added, removed, changed }) {
    const diff = element('history-diff');
    const parts = [textNode('div', 'history-note',
        'Было → стало: версия → конфигурация на странице («−» было в версии, «+» стало на странице).')];
    if (hasUnexportedChanges()) {
        parts.push(textNode('div', 'history-note history-warning',
            'На странице есть изменения, не попавшие в файл: они входят в сравнение и пропадут при восстановлении.'));
    }
    if (added.length + removed.length + changed.length === 0) {
        parts.push(textNode('div', 'history-same', 'Версия совпадает с конфигурацией на странице.'));
        diff.replaceChildren(...parts);
        return;
    }
    if (removed.length > 0) {
        parts.push(diffSection('Есть только в версии', 'removed', removed,
            (block) => textNode('div', 'history-object', blockCaption(block))));
    }
    if (added.length > 0) {
        parts.push(diffSection('Нет в версии', 'added', added,
            (block) => textNode('div', 'history-object', blockCaption(block))));
    }
    if (changed.length > 0) {
        parts.push(diffSection('Изменены', 'changed', changed, (entry) => {
            const object = document.createElement('div');
            object.className = 'history-object';
            object.appendChild(textNode('div', 'history-object-title', blockCaption(entry.block)));
            if (entry.comments.length > 0) object.appendChild(changedLines('Комментарии:', entry.comments));
            if (entry.content.length > 0) object.appendChild(changedLines('', entry.content));
            return object;
        }));
    }
    diff.replaceChildren(...parts);
}

async function restoreChosenVersion() {
    const version = historyVersions.find((candidate) => candidate.name === chosenVersion);
    if (!version) return;
    if (!confirm('Восстановить версию от ' + versionTimeText(version) + '?\n\n' +
                 'Файл конфигурации будет заменён этой версией; нынешний файл сохранится в истории, ' +
                 'так что восстановление можно отменить. Изменения на странице, не попавшие в файл, ' +
                 'будут потеряны.')) return;
    try {
        const response = await request('/api/history/' + encodeURIComponent(version.name) + '/restore', { method: 'POST' });
        if (!response.ok) throw await answerFailure(response);
    } catch (error) {
        console.error('Ошибка при восстановлении версии:', error);
        alert('❌ Не удалось восстановить версию: ' + failureReason(error) +
              '.\n\nФайл конфигурации не изменён, изменения на странице сохранены.');
        return;
    }
    closeHistoryDialog();
    if (await loadConfigurationAgain()) {
        alert('✅ Версия от ' + versionTimeText(version) + ' восстановлена, конфигурация загружена заново.');
    }
}

onClick('btn-history', openHistoryDialog);
onClick('history-close', closeHistoryDialog);
onClick('history-restore', restoreChosenVersion);
