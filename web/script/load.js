// Loading the configuration: the start-up load asks the service for the outline (/api/outline)
// and the blocks (/api/load) and hands them to the store, or shows the notice for a missing
// configuration file; the load again in
// place (after a conflict or a restore) drops the page's changes and shows the file as it is now.
// (Reloading the whole document would ask the leave-page question first.) The tree is busy
// (aria-busy) while a load runs.
import { element, onClick, showView } from './dom.js';
import { loadContents, outlineAnswer } from './load-worker.js';
import { groupedNumber, megabytesText } from './numbers.js';
import { answerBlocks, answerFailure, failureReason, request } from './requests.js';
import { blocks, contentsArrived, fillOutlineBlock, loadFailed, loadState, replaceAll, showOutline } from './store.js';

const serviceAddress = 'http://127.0.0.1:8089/';
const emptyStateText = 'Выберите объект для редактирования';

// The service's answer: { blocks, missing, tag }; fails with the reason.
async function fetchConfiguration() {
    const response = await request('/api/load');
    if (response.status === 404) return { blocks: [], missing: true, tag: null };
    if (!response.ok) throw await answerFailure(response);
    return { blocks: await answerBlocks(response), missing: false, tag: response.headers.get('ETag') };
}

// The outline of the file ("/api/outline": each block's id, type and name) as records, or null
// when there is none to show (no file, a failure: the full load tells what happened).
async function fetchOutline() {
    try {
        const response = await outlineAnswer;
        if (response === null || !response.ok) return null;
        const outline = await response.json();
        const types = outline.types;
        const rows = outline.blocks;
        const records = new Array(rows.length);
        for (let index = 0; index < rows.length; index++) {
            const [id, type, name] = rows[index];
            records[index] = { id, type: types[type], name };
        }
        return { records, tag: response.headers.get('ETag') };
    } catch {
        return null;
    }
}

function setTreeBusy(busy) {
    if (busy) element('tree').setAttribute('aria-busy', 'true');
    else element('tree').removeAttribute('aria-busy');
}

// The start-up load. The outline and the full load are asked for at once: the tree is drawn from
// the outline (small and quick), then the blocks' texts fill it in as the full load delivers them,
// read off the page's thread. When the two were not read from the same file (it changed between
// them), or the outline did not come first, the full load's list is shown as it is. The tree is
// busy (aria-busy) until the texts are in; the progress line says how far the load is.
export function loadConfiguration() {
    setTreeBusy(true);
    showLoadProgress('Загрузка конфигурации…');
    return new Promise((resolve) => {
        const full = [];
        let outline = null;       // { records, tag, count } once shown (the records become the
                                  // store's list, which blocks created meanwhile lengthen)
        let filled = 0;           // outline blocks given their texts so far
        let matches = true;       // the full load's blocks are the outline's so far
        let received = 0;
        let finished = false;

        const fillFromFull = () => {
            if (outline === null || !matches) return;
            const end = Math.min(full.length, outline.count);
            for (; filled < end; filled++) {
                if (!fillOutlineBlock(filled, full[filled])) {
                    matches = false;
                    return;
                }
            }
        };
        const tellProgress = (stage) => {
            const drawn = outline === null ? '' : 'в дереве ' + groupedNumber(outline.count) + ' объектов; ';
            showLoadProgress(drawn + stage);
        };
        const finish = () => {
            finished = true;
            setTreeBusy(false);
            resolve();
        };

        fetchOutline().then((found) => {
            if (finished || found === null || full.length > 0 || loadState !== 'loading') return;
            outline = { ...found, count: found.records.length };
            showOutline(found.records);
            tellProgress(received > 0 ? 'содержимое: получено ' + megabytesText(received) : 'загрузка содержимого…');
        });

        loadContents({
            progress(bytes) {
                received = bytes;
                tellProgress('содержимое: получено ' + megabytesText(bytes));
            },
            received(bytes) {
                received = bytes;
                tellProgress('содержимое: получено ' + megabytesText(bytes) + ', разбор…');
            },
            blocks(slice) {
                for (const record of slice) full.push(record);
                fillFromFull();
                tellProgress('содержимое: прочитано ' + groupedNumber(full.length) + ' объектов');
            },
            done({ count, tag }) {
                fillFromFull();
                hideLoadProgress();
                element('load-failure').classList.add('hidden');
                if (outline !== null && matches && count === outline.count && outline.tag === tag &&
                    loadState === 'outline') {
                    contentsArrived(tag);
                } else {
                    replaceAll(withBlocksCreatedMeanwhile(full, outline), 'loaded', tag);
                }
                finish();
                runWhenContentsArrive();
            },
            missing() {
                hideLoadProgress();
                element('load-failure').classList.add('hidden');
                showMissingFileNotice();
                replaceAll(outline === null ? [] : withBlocksCreatedMeanwhile([], outline), 'missing', null);
                finish();
            },
            failed(reason) {
                hideLoadProgress();
                loadFailed();
                console.error('Ошибка при загрузке данных:', reason);
                showLoadFailure(reason);
                finish();
            },
        });
    });
}

// Blocks created while the outline was shown (they follow its records in the list) are kept when
// the list is replaced, numbered after the new list's blocks.
function withBlocksCreatedMeanwhile(list, outline) {
    if (outline === null || blocks.length <= outline.count) return list;
    let largestId = 0;
    for (const block of list) if (typeof block.id === 'number' && block.id > largestId) largestId = block.id;
    const created = blocks.slice(outline.count).map((block) => ({ ...block, id: ++largestId }));
    return list.concat(created);
}

// What the user asked for while only the outline was shown (a block or a group to open): done
// once the texts are in; a later wish replaces an earlier one.
let wantedWhenContentsArrive = null;

export function whenContentsArrive(action, description) {
    wantedWhenContentsArrive = action;
    showLoadProgress(description + ' — откроется, когда загрузится содержимое');
}

function runWhenContentsArrive() {
    const action = wantedWhenContentsArrive;
    wantedWhenContentsArrive = null;
    if (action !== null && loadState === 'loaded') action();
}

function showLoadProgress(text) {
    const line = element('load-progress');
    line.textContent = text;
    line.classList.remove('hidden');
}

function hideLoadProgress() {
    element('load-progress').classList.add('hidden');
}

// A load that failed is said above the tree, with what failed and that the file was not touched.
function showLoadFailure(reason) {
    element('load-failure-reason').textContent = '❌ Конфигурация не загружена: ' + reason + '.';
    element('load-failure').classList.remove('hidden');
}

onClick('load-failure-retry', loadConfiguration);

// True when the page shows the file (or, when there is none, the missing-file notice) again.
export async function loadConfigurationAgain() {
    setTreeBusy(true);
    let loaded;
    try {
        loaded = await fetchConfiguration();
    } catch (error) {
        console.error('Ошибка при загрузке данных:', error);
        alert('❌ Не удалось загрузить конфигурацию заново: ' + failureReason(error) +
              '.\n\nНа странице всё осталось как было, файл конфигурации не изменён.');
        return false;
    } finally {
        setTreeBusy(false);
    }
    if (loaded.missing) showMissingFileNotice();
    else element('empty-state').textContent = emptyStateText;
    showView('empty-state');
    replaceAll(loaded.blocks, loaded.missing ? 'missing' : 'loaded', loaded.tag);
    return true;
}

function paragraph(text, className) {
    const node = document.createElement('p');
    if (className) node.className = className;
    node.textContent = text;
    return node;
}

function showMissingFileNotice() {
    const notice = document.createElement('div');
    notice.className = 'missing-file-notice';
    notice.appendChild(paragraph(
        'Для редактирования конфигурационного файла вы можете воспользоваться этой утилитой-конфигуратором.'));
    const where = paragraph(
        'Поместите файл конфигуратора в корневую папку с программой и редактируйте конфигурацию. ' +
        'Интерфейс конфигуратора доступен по ссылке ');
    const link = document.createElement('a');
    link.href = serviceAddress;
    link.textContent = serviceAddress;
    where.appendChild(link);
    notice.appendChild(where);
    notice.appendChild(paragraph('Файл конфигурации не найден!!!!', 'notice-alert'));
    notice.appendChild(paragraph(
        'сначала запустите программу ZOLM чтобы создать конфигурационные файлы, а потом запустите ' +
        'утилиту-конфигуратор для редактирования конфигурации'));
    element('empty-state').replaceChildren(notice);
}
