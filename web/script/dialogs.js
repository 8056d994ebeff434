// The page's dialogs (an overlay over the page with a panel in its middle), shown and closed here so
// that each behaves alike: the focus moves into the dialog, stays there while it is open (Tab and
// Shift+Tab cycle through its controls) and returns to where it was; Esc closes it as its cancel
// button does; a click on the dark overlay outside the panel does the same for the dialogs whose
// closing loses nothing.
import { element } from './dom.js';

// The dialogs shown, the last on top: { overlay, cancel, outside, returnTo }.
const shown = [];

const focusable = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), ' +
    'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function controlsOf(overlay) {
    return [...overlay.querySelectorAll(focusable)].filter((node) => node.getClientRects().length > 0);
}

// Shows the dialog with this id. `cancel()` is what Esc does (and a click outside the panel, unless
// `keepOnOutsideClick`); `focus` is the control to start on (else the dialog's first control).
export function showDialog(id, { cancel, keepOnOutsideClick = false, focus = null }) {
    const overlay = element(id);
    const already = shown.findIndex((dialog) => dialog.overlay === overlay);
    const returnTo = already >= 0 ? shown[already].returnTo : document.activeElement;
    if (already >= 0) shown.splice(already, 1);
    shown.push({ overlay, cancel, outside: !keepOnOutsideClick, returnTo });
    overlay.classList.remove('hidden');
    const start = focus ?? controlsOf(overlay)[0];
    if (start && !overlay.contains(document.activeElement)) start.focus();
}

// Hides the dialog and gives the focus back to where it was before the dialog was shown (unless
// what closed it has put the focus somewhere else on purpose).
export function hideDialog(id) {
    const overlay = element(id);
    const hadFocus = overlay.contains(document.activeElement) || document.activeElement === document.body;
    overlay.classList.add('hidden');
    const index = shown.findIndex((dialog) => dialog.overlay === overlay);
    if (index < 0) return;
    const [{ returnTo }] = shown.splice(index, 1);
    const back = shown.length > 0 ? controlsOf(shown[shown.length - 1].overlay)[0] : returnTo;
    if (hadFocus && back instanceof HTMLElement && back.isConnected) back.focus({ preventScroll: true });
}

// The dialogs that ask a question and wait for its answer: id → the promise's resolve.
const waiting = new Map();

// Shows a dialog that asks a question; resolves with the choice given to answerDialog, or with
// 'cancel' for Esc (and for a click outside, unless `keepOnOutsideClick`).
export function askInDialog(id, { focus = null, keepOnOutsideClick = false } = {}) {
    showDialog(id, { cancel: () => answerDialog(id, 'cancel'), focus, keepOnOutsideClick });
    return new Promise((resolve) => {
        waiting.set(id, resolve);
    });
}

// Hides a dialog shown by askInDialog and resolves its question with `choice`.
export function answerDialog(id, choice) {
    hideDialog(id);
    const resolve = waiting.get(id);
    waiting.delete(id);
    if (resolve !== undefined) resolve(choice);
}

export function dialogShown() {
    return shown.length > 0;
}

function topDialog() {
    return shown.length === 0 ? null : shown[shown.length - 1];
}

// Tab and Shift+Tab go round the top dialog's controls; Esc cancels it. Listened to before anything
// else on the page, so that no other key handler acts while a dialog covers the page.
document.addEventListener('keydown', (event) => {
    const dialog = topDialog();
    if (dialog === null || event.isComposing) return;
    if (event.key === 'Escape') {
        event.preventDefault();
        event.stopImmediatePropagation();
        dialog.cancel();
        return;
    }
    if (event.key !== 'Tab') return;
    const controls = controlsOf(dialog.overlay);
    if (controls.length === 0) {
        event.preventDefault();
        return;
    }
    const at = controls.indexOf(document.activeElement);
    let next = -1;
    if (at < 0) next = event.shiftKey ? controls.length - 1 : 0;
    else if (event.shiftKey && at === 0) next = controls.length - 1;
    else if (!event.shiftKey && at === controls.length - 1) next = 0;
    if (next >= 0) {
        event.preventDefault();
        controls[next].focus();
    }
}, { capture: true });

// A focus that would leave the top dialog (a click on the page behind it is stopped by the overlay,
// but a script or the browser may move it) is brought back.
document.addEventListener('focusin', (event) => {
    const dialog = topDialog();
    if (dialog === null || dialog.overlay.contains(event.target)) return;
    const controls = controlsOf(dialog.overlay);
    if (controls.length > 0) controls[0].focus();
});

// A click on the overlay itself, outside the panel.
document.addEventListener('click', (event) => {
    const dialog = topDialog();
    if (dialog === null || event.target !== dialog.overlay || !dialog.outside) return;
    dialog.cancel();
});
