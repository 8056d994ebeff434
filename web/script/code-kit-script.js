// Runs the code editor's library (code-kit.js), which the page holds as the text of the element
// #code-kit, once: when the editor is first needed, or at a pause a moment after the start-up
// load, whichever comes first. Reading and running it takes some 100 ms that the page's start-up
// does not wait for, and a person rarely opens an object within a second of seeing the tree.
let kit = null;

// The library's exports; runs it first when it has not run yet.
export function codeKit() {
    if (kit === null) {
        const source = document.getElementById('code-kit');
        const script = document.createElement('script');
        // A classic script put in the document runs at once; its one `var` names the exports.
        script.text = `${source.textContent}\n//# sourceURL=code-kit.js`;
        document.head.append(script);
        kit = window.zolmCodeKit;
        // Neither the text nor the script element is needed again.
        source.remove();
        script.remove();
    }
    return kit;
}

const preparingAfterMs = 1000;
let preparing = false;

// Runs the library at the first pause a second from now, unless something needed it first.
export function prepareCodeKit() {
    if (kit !== null || preparing) return;
    preparing = true;
    const atPause = window.requestIdleCallback ?? ((work) => setTimeout(work, 0));
    setTimeout(() => atPause(() => codeKit()), preparingAfterMs);
}
