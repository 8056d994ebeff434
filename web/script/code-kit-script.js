// Runs the code editor's library (code-kit.js), which the page holds as the text of the element
// #code-kit, once: at a pause a moment after the start-up load, or when the editor is first needed
// if that comes first. The page's start-up does not wait for it, and a person rarely opens an
// object within a second of seeing the tree.
let kit = null;

// The library's exports; runs it first, here and now, when it has not run yet.
export function codeKit() {
    if (kit === null) {
        if (window.zolmCodeKit === undefined) {
            const script = document.createElement('script');
            // A classic script put in the document runs at once; its one `var` names the exports.
            script.text = `${kitSource().textContent}\n//# sourceURL=code-kit.js`;
            document.head.append(script);
            script.remove();
        }
        tookKit();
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
    setTimeout(() => atPause(runInBackground), preparingAfterMs);
}

function kitSource() {
    return document.getElementById('code-kit');
}

// Neither the text nor the script element is needed again once the library has run.
function tookKit() {
    kit = window.zolmCodeKit;
    kitSource()?.remove();
}

// The text given to the document as a script of its own address (a Blob's), which the browser
// compiles away from the page's thread: run inline, the library held the page for 60-90 ms. Should
// the editor be needed before it has run, codeKit runs the text inline and this copy does nothing.
function runInBackground() {
    if (kit !== null) return;
    const text = `if (window.zolmCodeKit === undefined) {\n${kitSource().textContent}\n}\n//# sourceURL=code-kit.js`;
    const address = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
    const script = document.createElement('script');
    const ran = () => {
        URL.revokeObjectURL(address);
        script.remove();
        if (kit === null && window.zolmCodeKit !== undefined) tookKit();
    };
    script.addEventListener('load', ran);
    script.addEventListener('error', ran);
    script.src = address;
    document.head.append(script);
}
