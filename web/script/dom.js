// Small helpers of the page's document: elements by id and the three views of the editor area.

export function element(id) {
    return document.getElementById(id);
}

// Shows one of the views 'empty-state', 'category-view' and 'workspace-area', hides the others. The
// toolbar stays in sight in every view: in the workspace between the form and the preview, in the
// others at the foot of the editor area, where it offers the export alone.
export function showView(id) {
    for (const view of ['empty-state', 'category-view', 'workspace-area']) {
        element(view).classList.toggle('hidden', view !== id);
    }
    const toolbar = element('toolbar');
    const inWorkspace = id === 'workspace-area';
    const place = inWorkspace ? element('workspace-area') : element('editor-container');
    const before = inWorkspace ? element('preview-area') : null;
    if (toolbar.parentNode !== place) {
        const hadFocus = toolbar.contains(document.activeElement) ? document.activeElement : null;
        place.insertBefore(toolbar, before);
        if (hadFocus !== null && hadFocus.getClientRects().length > 0) hadFocus.focus({ preventScroll: true });
    }
    toolbar.classList.toggle('toolbar-global', !inWorkspace);
}

// Calls `action` on a click of the element with this id.
export function onClick(id, action) {
    element(id).addEventListener('click', () => action());
}

// Entries of a list that act as buttons (role "button") are reached with Tab and opened with
// Enter, as with a click.
export function clickOnEnter(id) {
    element(id).addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && event.target.matches('[role="button"]')) {
            event.preventDefault();
            event.target.click();
        }
    });
}

// A promise kept in a task of its own, after the tasks already waiting (input among them): a long
// piece of work awaits it between its slices. A chained setTimeout would wait at least 4 ms each time.
export function nextTask() {
    return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
            channel.port1.close();
            resolve();
        };
        channel.port2.postMessage(null);
    });
}

// Runs `work` in a task of its own once the next frame has been drawn, so that what a change shows
// first (an opened object's text) is drawn without waiting for what may follow a moment later.
// Gives a function that cancels it.
function afterNextFrame(work) {
    let cancelled = false;
    requestAnimationFrame(() => {
        if (cancelled) return;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
            if (!cancelled) work();
        };
        channel.port2.postMessage(null);
    });
    return () => {
        cancelled = true;
    };
}

// One piece of work that runs later, at most once however often it is asked for: `afterPause(ms)`
// and `afterFrame()` (see afterNextFrame) put it off anew, `cancel()` drops what is pending, `now()`
// drops it and runs the work at once.
export function laterWork(work) {
    let cancelPending = null;
    const cancel = () => {
        if (cancelPending !== null) cancelPending();
        cancelPending = null;
    };
    return {
        afterPause(ms) {
            cancel();
            const timer = setTimeout(() => {
                cancelPending = null;
                work();
            }, ms);
            cancelPending = () => clearTimeout(timer);
        },
        afterFrame() {
            cancel();
            cancelPending = afterNextFrame(() => {
                cancelPending = null;
                work();
            });
        },
        cancel,
        now() {
            cancel();
            work();
        },
    };
}
