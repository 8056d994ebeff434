// The leave-page question: the browser asks before a page with changes not yet exported is left.
import { hasUnexportedChanges } from './editor.js';

window.addEventListener('beforeunload', (event) => {
    if (!hasUnexportedChanges()) return;
    event.preventDefault();
    event.returnValue = '';
});
