// The nesting of a content as the code editor shows it: which lines open and close a construct,
// the partner of each, the indentation a new line takes, and, for a construct left open, where
// its body ends by the indentation of the lines (the line a person would fix, rather than the
// opener of the outermost construct that the count of the reader names). Works on plain lines, so
// that it serves the editor and the tests alike.
import { nestingCloses, nestingKeywordAt, nestingOpens } from './checks-structure.js';
import { isWhiteSpaceCode } from './language.js';

export { nestingCloses, nestingOpens };

// The nesting keyword of a line as the reader sees it, the whole first word: { word, effect,
// start } (start: its column), or null for any other line (comments and blank lines included).
export function lineNesting(text) {
    let start = 0;
    while (start < text.length && isWhiteSpaceCode(text.charCodeAt(start))) start++;
    if (start === text.length || text.charCodeAt(start) === 0x23) return null;
    const keyword = nestingKeywordAt(text, start, text.length);
    return keyword === null ? null : { word: keyword.word, effect: keyword.effect, start };
}

// Whether two texts of a line have the same nesting keyword (or both none): an edit from one to
// the other leaves the nesting of every line, and what the structure check says of it, as it was.
export function sameNesting(before, after) {
    const a = lineNesting(before);
    const b = lineNesting(after);
    return a === null || b === null ? a === b : a.word === b.word && a.effect === b.effect;
}

// The partner line of every opening and closing line, numbered from 1 as the lines come: for an
// opener the line that closes it, for a closer the line it closes, -1 when it has none (a
// construct left open, a closer with nothing open), 0 for every other line.
export function nestingPartners(lines) {
    const partners = [0];
    const open = [];
    let number = 0;
    for (const text of lines) {
        number++;
        partners.push(0);
        const keyword = lineNesting(text);
        if (keyword === null) continue;
        if (keyword.effect === nestingOpens) {
            open.push(number);
        } else if (open.length > 0) {
            const opener = open.pop();
            partners[opener] = number;
            partners[number] = opener;
        } else {
            partners[number] = -1;
        }
    }
    for (const opener of open) partners[opener] = -1;
    return Int32Array.from(partners);
}

// The width of a line's indentation in columns, a tab counted as `tabWidth`.
export function indentationOf(text, tabWidth = 4) {
    let columns = 0;
    for (let at = 0; at < text.length; at++) {
        const code = text.charCodeAt(at);
        if (code === 0x09) columns += tabWidth - (columns % tabWidth);
        else if (isWhiteSpaceCode(code)) columns++;
        else break;
    }
    return columns;
}

function isBlankOrComment(text) {
    let start = 0;
    while (start < text.length && isWhiteSpaceCode(text.charCodeAt(start))) start++;
    return start === text.length || text.charCodeAt(start) === 0x23;
}

// For a content with a construct left open: the first construct whose body ends, by the
// indentation of the lines that follow it, without its closing line, as { opener (its line),
// word, bodyEnd (the last line of its body) }. A body ends at the first line that is indented no
// deeper than its opener and is not its closer at the opener's own indentation. Null when the
// lines are not indented in a way that tells (a construct whose body is not indented deeper, or
// none that ends early).
export function openBodyByIndentation(lines) {
    const open = [];
    let lastLine = 0;
    let number = 0;
    for (const text of lines) {
        number++;
        if (isBlankOrComment(text)) continue;
        const indentation = indentationOf(text);
        const keyword = lineNesting(text);
        const closes = keyword !== null && keyword.effect === nestingCloses;
        while (open.length > 0) {
            const top = open.at(-1);
            if (indentation > top.indentation) {
                top.deeper = true;
                break;
            }
            if (closes && indentation === top.indentation) break;
            if (!top.deeper) return null;
            return { opener: top.line, word: top.word, bodyEnd: lastLine };
        }
        if (closes) open.pop();
        else if (keyword !== null) open.push({ line: number, word: keyword.word, indentation, deeper: false });
        lastLine = number;
    }
    if (open.length === 0 || !open.at(-1).deeper) return null;
    const top = open.at(-1);
    return { opener: top.line, word: top.word, bodyEnd: lastLine };
}

// The indentation (in columns) of a line whose text is `text`, after the line `previous` (the
// nearest line above it that is not blank; null at the top), with `unit` columns per level: one
// level deeper after an opener, one level less for a closer.
export function indentationAfter(previous, text, unit) {
    if (previous === null) return 0;
    let columns = indentationOf(previous);
    const above = lineNesting(previous);
    if (above !== null && above.effect === nestingOpens) columns += unit;
    const own = lineNesting(text);
    if (own !== null && own.effect === nestingCloses) columns -= unit;
    return Math.max(0, columns);
}
