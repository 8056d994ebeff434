// The start-up load: asks the service for the blocks (/api/load) and draws the tree, or shows the
// notice for a missing configuration file.

window.addEventListener('load', loadConfiguration, { once: true });

async function loadConfiguration() {
    try {
        const response = await fetch('/api/load');
        if (response.status === 404) {
            showMissingFileNotice();
            configLoadState = 'missing';
            return;
        }
        if (!response.ok) {
            throw new Error('HTTP ' + response.status + ': ' + (await response.text()).trim());
        }
        const blocks = await response.json();
        if (!Array.isArray(blocks)) throw new Error('ответ сервера не является списком блоков');
        configData = blocks;
        configTag = response.headers.get('ETag');
        renderTree();
        configLoadState = 'loaded';
    } catch (error) {
        configLoadState = 'failed';
        console.error('Ошибка при загрузке данных:', error);
    }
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
