// A list of blocks read from an answer piece by piece while its body arrives, so that a list of
// tens of megabytes is never parsed in one task: the text is cut after each complete element of
// the JSON array, and the elements up to there are parsed together. Between pieces the reading
// gives the browser its turn once it has worked for a slice of time.
import { nextTask } from './dom.js';
import { noAnswer, RequestFailure } from './requests.js';

const noList = 'ответ сервера не является списком блоков';
const noJson = 'ответ сервера не является JSON';
// The most text parsed at once, in characters, and the most bytes decoded at once: a few
// milliseconds each.
const pieceChars = 32 * 1024;
const pieceBytes = 32 * 1024;

// Where the complete elements of an array's text end. The scan keeps its place between calls, as
// the text grows at its end; only the places outside strings count, which are few.
function arrayScanner() {
    // begin: where the elements not yet taken start; lastEnd: where the last complete one ends.
    return { at: 0, depth: 0, inString: false, started: false, ended: false, begin: 0, lastEnd: 0 };
}

// Scans `text` from the scanner's place on, and stops early after the element that makes the
// part not yet taken longer than `limit`; gives false when the text is not an array.
function scan(scanner, text, limit) {
    let at = scanner.at;
    while (at < text.length && !scanner.ended) {
        if (scanner.inString) {
            const quote = text.indexOf('"', at);
            if (quote < 0) {
                at = text.length;
                break;
            }
            let backslashes = 0;
            while (text.charCodeAt(quote - 1 - backslashes) === 92) backslashes++;
            at = quote + 1;
            scanner.inString = backslashes % 2 === 1;
            continue;
        }
        const code = text.charCodeAt(at++);
        if (!scanner.started) {
            if (code === 91) {  // [
                scanner.started = true;
                scanner.depth = 1;
                scanner.begin = at;
                scanner.lastEnd = at;
            } else if (code !== 32 && code !== 9 && code !== 10 && code !== 13) {
                return false;
            }
        } else if (code === 34) {
            scanner.inString = true;
        } else if (code === 123 || code === 91) {
            scanner.depth++;
        } else if (code === 125 || code === 93) {
            scanner.depth--;
            if (scanner.depth === 1 && code === 125) {
                scanner.lastEnd = at;
                if (at - scanner.begin >= limit) break;
            }
            if (scanner.depth === 0) {
                scanner.lastEnd = at - 1;
                scanner.ended = true;
            }
        }
    }
    scanner.at = at;
    return true;
}

// The elements in `text` (the part of the array between elements, without its brackets).
function parseElements(text) {
    let start = 0;
    while (start < text.length && (text[start] === ',' || text.charCodeAt(start) <= 32)) start++;
    if (start === text.length) return [];
    let elements;
    try {
        elements = JSON.parse('[' + text.slice(start) + ']');
    } catch (error) {
        throw new RequestFailure(noJson, { cause: error });
    }
    for (const element of elements) {
        if (element === null || typeof element !== 'object' || Array.isArray(element)) throw new RequestFailure(noList);
    }
    return elements;
}

// The failure of a text that is no array: no JSON at all, or JSON of another kind.
function notAList(text) {
    try {
        JSON.parse(text);
    } catch (error) {
        return new RequestFailure(noJson, { cause: error });
    }
    return new RequestFailure(noList);
}

// Reads the answer's list of blocks: `onBlocks(blocks)` receives them in order, as many as the
// body has brought whole; `onProgress(bytes)` hears how many bytes of the body have come. Once
// `cancelled()` says so the reading stops and the rest of the body is not read. Work goes on for
// at most about `sliceMs` before the browser gets its turn. Fails with the reason in words.
export async function readBlocksInPieces(response, { onBlocks, onProgress = () => {}, cancelled = () => false, sliceMs = 12 }) {
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    const scanner = arrayScanner();
    let text = '';
    let received = 0;
    let finished = false;
    let sliceEnd = performance.now() + sliceMs;
    // Hands out what the text holds whole, a piece at a time, giving the browser its turn between
    // slices; false once cancelled.
    const takeWhatIsWhole = async () => {
        for (;;) {
            if (!scan(scanner, text, pieceChars)) {
                if (finished) throw notAList(text);
                return true;
            }
            if (scanner.lastEnd > scanner.begin) {
                const elements = parseElements(text.slice(scanner.begin, scanner.lastEnd));
                if (elements.length > 0) onBlocks(elements);
            }
            text = text.slice(scanner.lastEnd);
            scanner.at -= scanner.lastEnd;
            scanner.begin = 0;
            scanner.lastEnd = 0;
            onProgress(received);
            if (performance.now() > sliceEnd) {
                await nextTask();
                if (cancelled()) return false;
                sliceEnd = performance.now() + sliceMs;
            }
            if (scanner.ended || scanner.at >= text.length) return true;
        }
    };
    try {
        while (!finished) {
            if (cancelled()) return;
            let piece;
            try {
                piece = await reader.read();
            } catch (error) {
                throw new RequestFailure(noAnswer, { cause: error });
            }
            if (cancelled()) return;
            finished = piece.done;
            if (!finished) received += piece.value.byteLength;
            // A piece of the body may hold megabytes, and decoding them takes long: a part at a time.
            const bytes = finished ? new Uint8Array(0) : piece.value;
            for (let at = 0; at < bytes.length || (finished && at === 0); at += pieceBytes) {
                const part = bytes.subarray(at, at + pieceBytes);
                text += finished ? decoder.decode() : decoder.decode(part, { stream: true });
                if (!(await takeWhatIsWhole())) return;
            }
        }
        if (!scanner.started) throw notAList(text);
        if (!scanner.ended || text.slice(1).trim() !== '') throw new RequestFailure(noJson);
    } finally {
        if (!finished) reader.cancel().catch(() => {});
    }
}
