// Loading the configuration again in place, after a conflict or a restore: the page's changes are
// dropped, the open block is closed and the tree is drawn from the file as it is now. (Reloading
// the whole document would ask the leave-page question first.)

const emptyStateText = 'Выберите объект для редактирования';

// True when the page shows the file (or, when there is none, the missing-file notice) again.
async function reloadConfiguration() {
    let response;
    let blocks = [];
    try {
        response = await fetch('/api/load');
        if (response.status !== 404) {
            if (!response.ok) {
                throw new Error('HTTP ' + response.status + ': ' + (await response.text()).trim());
            }
            blocks = await response.json();
            if (!Array.isArray(blocks)) throw new Error('ответ сервера не является списком блоков');
        }
    } catch (error) {
        console.error('Ошибка при загрузке данных:', error);
        alert('❌ Не удалось загрузить конфигурацию заново: ' + error.message);
        return false;
    }
    configData = blocks;
    activeBlockId = null;
    exportedRevision = changeRevision;
    if (response.status === 404) {
        configTag = null;
        configLoadState = 'missing';
        showMissingFileNotice();
    } else {
        configTag = response.headers.get('ETag');
        configLoadState = 'loaded';
        element('empty-state').textContent = emptyStateText;
    }
    showView('empty-state');
    renderTree();
    return true;
}
