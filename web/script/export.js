// The export: applies the open block and posts the whole list to the service (/api/save).

async function exportConfig() {
    saveActiveBlock();
    if (configLoadState === 'loading' || configLoadState === 'failed') {
        alert(notLoadedExportText);
        return;
    }
    const revision = changeRevision;
    const body = JSON.stringify(configData);
    let response;
    try {
        response = await fetch('/api/save', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body,
        });
    } catch (error) {
        console.error('Ошибка при сохранении конфигурации:', error);
        return;
    }
    if (response.ok) {
        exportedRevision = Math.max(exportedRevision, revision);
        alert('✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/');
    } else {
        alert('❌ Ошибка при сохранении конфигурации');
    }
}
