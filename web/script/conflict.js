// Saves that never overwrite a change they have not seen. The page keeps the entity tag (ETag) of
// the file it loaded and sends it with each export as If-Match (If-None-Match: * when the load
// found no file); the service answers 409 when the file changed meanwhile (an edit in a text
// editor, an export from another tab), and the conflict dialog offers the ways out: load the file
// again, overwrite it with the page's version, or cancel. The dialog itself changes nothing of
// what the user typed.

// The tag of the file as the page last loaded or saved it; null when unknown (no file).
let configTag = null;

// Exports go out one after the other, so that each names the file that the one before it wrote.
let saveQueue = Promise.resolve();

function saveConditionHeaders(overwrite) {
    if (overwrite) return {};
    if (configTag) return { 'If-Match': configTag };
    if (configLoadState === 'missing') return { 'If-None-Match': '*' };
    return {};
}

// Posts the list's JSON text to "/api/save" once the exports before it are answered; without
// `overwrite` it names the file that the page knows. A success's ETag becomes the page's tag.
// The text goes as a Blob: Chromium hands a string body of tens of megabytes to its network
// process several times slower than the same bytes as a Blob (50 MB: about 8 s against 2 s
// with the Blob's making).
function postSave(body, overwrite = false) {
    const sent = saveQueue.then(async () => {
        const response = await fetch('/api/save', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', ...saveConditionHeaders(overwrite) },
            body: new Blob([body], { type: 'application/json' }),
        });
        if (response.ok) configTag = response.headers.get('ETag') || configTag;
        return response;
    });
    saveQueue = sent.catch(() => {});
    return sent;
}

async function showConflictDialog(response) {
    let reason = '';
    try {
        reason = (await response.text()).trim();
    } catch {
        // the reason is a courtesy; the dialog says what happened without it
    }
    element('conflict-reason').textContent = reason || 'Файл конфигурации изменён на диске после загрузки';
    element('conflict-modal').classList.remove('hidden');
}

function closeConflictDialog() {
    element('conflict-modal').classList.add('hidden');
}

async function reloadAfterConflict() {
    if (!confirm('Загрузить файл конфигурации с диска заново?\n\n' +
                 'Все изменения на странице, не попавшие в файл, будут потеряны.')) return;
    closeConflictDialog();
    await reloadConfiguration();
}

function overwriteAfterConflict() {
    if (!confirm('Перезаписать файл конфигурации версией со страницы?\n\n' +
                 'Изменения, сделанные в файле после его загрузки на страницу, пропадут из файла ' +
                 '(прежний файл останется в истории версий).')) return;
    closeConflictDialog();
    exportConfig(true);
}
