// Small helpers of the page's document: elements by id and the three views of the editor area.

export function element(id) {
    return document.getElementById(id);
}

// Shows one of the views 'empty-state', 'category-view' and 'workspace-area', hides the others.
export function showView(id) {
    for (const view of ['empty-state', 'category-view', 'workspace-area']) {
        element(view).classList.toggle('hidden', view !== id);
    }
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
