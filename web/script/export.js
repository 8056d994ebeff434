// The export: applies the open block and posts the whole list to the service (/api/save), naming
// the file it expects to replace (conflict.js); `overwrite` leaves that out.

async function exportConfig(overwrite = false) {
    saveActiveBlock();
    if (configLoadState === 'loading' || configLoadState === 'failed') {
        alert(notLoadedExportText);
        return;
    }
    const revision = changeRevision;
    const body = JSON.stringify(configData);
    let response;
    try {
        response = await postSave(body, overwrite);
    } catch (error) {
        console.error('Ошибка при сохранении конфигурации:', error);
        return;
    }
    if (response.ok) {
        exportedRevision = Math.max(exportedRevision, revision);
        alert('✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/');
    } else if (response.status === 409) {
        await showConflictDialog(response);
    } else {
        alert('❌ Ошибка при сохранении конфигурации');
    }
}
