// Loading the configuration: the start-up load asks the service for the blocks (/api/load) and
// hands them to the store, or shows the notice for a missing configuration file; the load again in
// place (after a conflict or a restore) drops the page's changes and shows the file as it is now.
// (Reloading the whole document would ask the leave-page question first.) The tree is busy
// (aria-busy) while a load runs.
import { element, onClick, showView } from './dom.js';
import { answerFailure, failureReason, request, RequestFailure } from './requests.js';
import { loadFailed, replaceAll } from './store.js';

const serviceAddress = 'http://127.0.0.1:8089/';
const emptyStateText = 'Выберите объект для редактирования';

// The service's answer: { blocks, missing, tag }; fails with the reason.
async function fetchConfiguration() {
    const response = await request('/api/load');
    if (response.status === 404) return { blocks: [], missing: true, tag: null };
    if (!response.ok) throw await answerFailure(response);
    let blocks;
    try {
        blocks = await response.json();
    } catch (error) {
        throw new RequestFailure('ответ сервера не является JSON', { cause: error });
    }
    if (!Array.isArray(blocks)) throw new RequestFailure('ответ сервера не является списком блоков');
    return { blocks, missing: false, tag: response.headers.get('ETag') };
}

function setTreeBusy(busy) {
    if (busy) element('tree').setAttribute('aria-busy', 'true');
    else element('tree').removeAttribute('aria-busy');
}

export async function loadConfiguration() {
    setTreeBusy(true);
    try {
        const loaded = await fetchConfiguration();
        if (loaded.missing) showMissingFileNotice();
        replaceAll(loaded.blocks, loaded.missing ? 'missing' : 'loaded', loaded.tag);
        element('load-failure').classList.add('hidden');
    } catch (error) {
        loadFailed();
        console.error('Ошибка при загрузке данных:', error);
        showLoadFailure(error);
    } finally {
        setTreeBusy(false);
    }
}

// A load that failed is said above the tree, with what failed and that the file was not touched.
function showLoadFailure(error) {
    element('load-failure-reason').textContent = '❌ Конфигурация не загружена: ' + failureReason(error) + '.';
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
