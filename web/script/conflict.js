// The conflict dialog: the file changed on disk after the page loaded it (an edit in a text
// editor, an export from another tab), so the export was refused (409). It offers the ways out:
// load the file again, overwrite it with the page's version, or cancel. The dialog itself changes
// nothing of what the user typed; the caller acts on the answer.
import { answerDialog, askInDialog } from './dialogs.js';
import { element, onClick } from './dom.js';


// Shows the dialog with the service's reason as its title (said once: it names what happened to
// the file, changed, removed or made); resolves with 'reload', 'overwrite' or 'cancel'
// once the user has chosen (and confirmed the first two).
export function askAboutConflict(reason) {
    element('conflict-title').textContent = reason || 'Файл конфигурации изменён на диске после загрузки';
    return askInDialog('conflict-modal', { focus: element('conflict-cancel') });
}

function close(choice) {
    answerDialog('conflict-modal', choice);
}

onClick('conflict-cancel', () => close('cancel'));
onClick('conflict-reload', () => {
    if (!confirm('Загрузить файл конфигурации с диска заново?\n\n' +
                 'Все изменения на странице, не попавшие в файл, будут потеряны.')) return;
    close('reload');
});
onClick('conflict-overwrite', () => {
    if (!confirm('Перезаписать файл конфигурации версией со страницы?\n\n' +
                 'Изменения, сделанные в файле после его загрузки на страницу, пропадут из файла ' +
                 '(прежний файл останется в истории версий).')) return;
    close('overwrite');
});
