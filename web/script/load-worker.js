// The configuration's blocks fetched and read off the page's own thread: a worker asks the service
// for "/api/load", decodes the answer as it arrives, parses it, and hands the blocks over in
// slices, so that no task of the page takes long (decoding and parsing 50 MB of JSON takes a
// second or more). The page hears, through `on`:
//   progress(received)            bytes of the answer received so far
//   received(received)            the whole answer is in; it is being parsed
//   blocks(slice)                 the next blocks of the list, in order
//   done({ count, tag })          every block was handed over; tag: the answer's ETag
//   missing()                     the service has no configuration file (404)
//   failed(reason)                no answer, an error answer, or an answer that is no block list;
//                                 the reason in words, as requests.js words it
// Where the page cannot start a worker, the same is done on its own thread.
import { answerBlocks, answered, answerFailure, failureReason, noAnswer, notBlocks, notJson, request } from './requests.js';

const failureReasons = { answered, noAnswer, notBlocks, notJson };

const sliceBlocks = 1000;
const progressEveryMs = 100;

// The worker's whole program. It stands alone (it is turned into the worker's source text), so it
// uses nothing of the modules around it.
function contentsWorker() {
    self.onmessage = async (message) => {
        const { url, slice, every, reasons } = message.data;
        const fail = (reason) => self.postMessage({ kind: 'failed', reason });
        let response;
        try {
            response = await fetch(url, { cache: 'no-store' });
        } catch {
            fail(reasons.noAnswer);
            return;
        }
        if (response.status === 404) {
            self.postMessage({ kind: 'missing' });
            return;
        }
        if (!response.ok) {
            const text = (await response.text().catch(() => '')).trim();
            fail(reasons.answered + response.status + (text === '' ? '' : ': ' + text));
            return;
        }
        let text;
        try {
            const reader = response.body.getReader();
            const decoder = new TextDecoder();
            const parts = [];
            let received = 0;
            let toldAt = performance.now();
            for (;;) {
                const { done, value } = await reader.read();
                if (done) break;
                received += value.length;
                parts.push(decoder.decode(value, { stream: true }));
                if (performance.now() - toldAt >= every) {
                    toldAt = performance.now();
                    self.postMessage({ kind: 'progress', received });
                }
            }
            parts.push(decoder.decode());
            self.postMessage({ kind: 'received', received });
            text = parts.join('');
            parts.length = 0;
        } catch {
            fail(reasons.noAnswer);
            return;
        }
        let blocks;
        try {
            blocks = JSON.parse(text);
        } catch {
            fail(reasons.notJson);
            return;
        }
        if (!Array.isArray(blocks)) {
            fail(reasons.notBlocks);
            return;
        }
        for (let at = 0; at < blocks.length; at += slice) {
            self.postMessage({ kind: 'blocks', slice: blocks.slice(at, at + slice) });
        }
        self.postMessage({ kind: 'done', count: blocks.length, tag: response.headers.get('ETag') });
    };
}

function startWorker() {
    if (typeof Worker !== 'function' || typeof Blob !== 'function' || typeof URL.createObjectURL !== 'function') return null;
    try {
        const source = '(' + contentsWorker.toString() + ')();';
        const address = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
        const worker = new Worker(address);
        URL.revokeObjectURL(address);
        return worker;
    } catch {
        return null;
    }
}

// The same on the page's own thread: one long task for the parsing.
async function loadHere(url, on) {
    let response;
    let blocks;
    try {
        response = await request(url, { cache: 'no-store' });
        if (response.status === 404) return on.missing();
        if (!response.ok) throw await answerFailure(response);
        blocks = await answerBlocks(response);
    } catch (error) {
        return on.failed(failureReason(error));
    }
    on.blocks(blocks);
    return on.done({ count: blocks.length, tag: response.headers.get('ETag') });
}

// Starts the load of "/api/load"; `on` holds the handlers above. The worker ends after its last
// message (its memory, the answer's text among it, goes with it).
function loadContentsNow(on) {
    const url = new URL('/api/load', location.href).href;
    const worker = startWorker();
    if (worker === null) {
        loadHere(url, on);
        return;
    }
    worker.onmessage = ({ data }) => {
        switch (data.kind) {
        case 'progress': on.progress(data.received); break;
        case 'received': on.received(data.received); break;
        case 'blocks': on.blocks(data.slice); break;
        case 'done': worker.terminate(); on.done({ count: data.count, tag: data.tag }); break;
        case 'missing': worker.terminate(); on.missing(); break;
        default: worker.terminate(); on.failed(data.reason); break;
        }
    };
    worker.onerror = (event) => {
        event.preventDefault();
        worker.terminate();
        loadHere(url, on);
    };
    worker.postMessage({ url, slice: sliceBlocks, every: progressEveryMs, reasons: failureReasons });
}

// The page asks for its configuration before its areas are set up: the outline's answer (a promise
// of the Response, or null when there was none) and the full load, whose events wait for their
// handlers (loadContents) when they come before them. The outline is asked for by the page's head
// (window.zolmOutline), before the script is read: a fetch made while this script runs took
// Chromium 180 ms. Without it there is no outline, and the full load shows the list.
export const outlineAnswer = globalThis.zolmOutline ?? Promise.resolve(null);

const early = { handlers: null, events: [] };
loadContentsNow(Object.fromEntries(['progress', 'received', 'blocks', 'done', 'missing', 'failed'].map((kind) =>
    [kind, (...args) => {
        if (early.handlers !== null) early.handlers[kind](...args);
        else early.events.push([kind, args]);
    }])));

// Hands the full load's events, those that came already first, to `on`; a later call (the load
// tried again after a failure) asks the service anew.
export function loadContents(on) {
    if (early.handlers !== null) {
        loadContentsNow(on);
        return;
    }
    early.handlers = on;
    for (const [kind, args] of early.events.splice(0)) on[kind](...args);
}
