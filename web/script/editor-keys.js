// Keys of the editor form: Ctrl+S applies the open block and exports, with the checks and
// dialogs of the export button; Ctrl+Enter applies the open block. Both are taken before the
// content editor sees them (where Ctrl+Enter would insert a line), and not while a dialog is open.
import { whenOpenBlockApplied } from './editor.js';
import { exportConfiguration } from './export.js';
import { openBlockId } from './store.js';

function dialogOpen() {
    return document.querySelector('.modal-overlay:not(.hidden)') !== null;
}

window.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || dialogOpen()) return;
    if (event.code === 'KeyS') {
        // The browser's own "save page" never helps here: the page is not the configuration.
        event.preventDefault();
        event.stopPropagation();
        if (!event.repeat) exportConfiguration();
    } else if (event.key === 'Enter' && openBlockId !== null) {
        event.preventDefault();
        event.stopPropagation();
        whenOpenBlockApplied(() => {});
    }
}, { capture: true });
