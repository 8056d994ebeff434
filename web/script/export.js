// The export: applies the open block and posts the whole list to the service (/api/save), naming
// the file it expects to replace (conflict.js); `overwrite` leaves that out. A list with structure
// problems is not sent, overwriting or not: the page names the blocks instead. When the service
// refuses the list all the same (422), its reason is shown and the block it names is opened at
// the line it names; when the file changed on disk since the load (409), the conflict dialog opens.

const exportFailureText = '❌ Ошибка при сохранении конфигурации';
const problemBlocksNamed = 10;

async function exportConfig(overwrite = false) {
    saveActiveBlock();
    if (configLoadState === 'loading' || configLoadState === 'failed') {
        alert(notLoadedExportText);
        return;
    }
    if (refuseExportWithProblems()) return;
    const revision = changeRevision;
    const sent = configData.slice();
    const body = JSON.stringify(sent);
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
    } else if (response.status === 422) {
        await showRefusedExport(response, sent);
    } else if (response.status === 409) {
        await showConflictDialog(response);
    } else {
        alert(exportFailureText);
    }
}

// The blocks with structure problems, named in an alert; the export is then not sent. Gives
// whether it was refused.
function refuseExportWithProblems() {
    ensureChecked();
    if (blocksWithProblems() === 0) return false;
    const named = [];
    let count = 0;
    for (const record of configData) {
        const problems = currentProblems(record);
        if (problems.length === 0) continue;
        count++;
        if (named.length < problemBlocksNamed) named.push(describeBlockProblem(record, problems[0]));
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
    let record = Number.isInteger(index) ? sent[index] : undefined;
    if (record === undefined || (Number.isInteger(id) && record.id !== id)) record = findBlock(id);
    if (record !== undefined && configData.includes(record)) {
        openBlockAtLine(record.id, Number.isInteger(line) ? line : null);
    }
}
