// Structure checks: whether a block, once exported, loads back as the same block. The service
// refuses an export (422) by exactly these rules, in this order and with these texts, so the page
// finds every block that the service would refuse before anything is sent.
//
// Rules, per block, the first that breaks one wins (the service names only that one; the page
// lists the further content problems after it):
//   EOF_COMMENTS block: a name with text; content with text; a comment line over the bound.
//   Any other block: an empty type; a type that is not one of the 14 root and 8 nested openers;
//   an LF in the name; the header line (type, space, name) over the bound; a comment line over the
//   bound ("# " counted where the writer adds it, trailing CRs not); then the content line by line
//   with the reader's nesting starting at 1: a closer at depth 1; a line over the bound as
//   written (a template's line as it stands, any other line trimmed after 4 spaces per depth, a
//   closer at the depth it closes to); after the last line, a construct still open (named at the
//   opening line of the outermost one). The bound is 65,535 bytes of UTF-8.

import { closerOfType, closers, isWhiteSpaceCode, nestedOpenerSet, nestedOpeners, rootOpenerSet, trimWhiteSpace }
    from './language.js';

// The answer of a check that found nothing, shared by every such check.
export const noProblems = Object.freeze([]);

export const lineByteBound = 65535;
const tooLongText = '(больше 65535 байт)';
export const nestingOpens = 1;
export const nestingCloses = 2;

// The nesting keywords by their first character: a line's first word is compared only with the
// few keywords that begin like it, in place, without cutting the word out.
const nestingByFirstChar = new Map();
for (const [words, effect] of [[nestedOpeners, nestingOpens], [closers, nestingCloses]]) {
    for (const word of words) {
        const code = word.charCodeAt(0);
        if (!nestingByFirstChar.has(code)) nestingByFirstChar.set(code, []);
        nestingByFirstChar.get(code).push({ word, effect });
    }
}
// The longer closers first, so that КОНЕЦ_РОЛИ is not taken for КОНЕЦ followed by more.
for (const list of nestingByFirstChar.values()) list.sort((a, b) => b.word.length - a.word.length);

// The nesting keyword that is the whole first word of the text at `start` (which is no white
// space), as { word, effect }, or null. The word ends at white space or at `end`.
export function nestingKeywordAt(text, start, end) {
    const candidates = nestingByFirstChar.get(text.charCodeAt(start));
    if (candidates === undefined) return null;
    for (const candidate of candidates) {
        const after = start + candidate.word.length;
        if (after <= end && text.startsWith(candidate.word, start) &&
            (after === end || isWhiteSpaceCode(text.charCodeAt(after)))) {
            return candidate;
        }
    }
    return null;
}

// Bytes of text[start, end) in UTF-8, as the service receives it: a lone surrogate half arrives
// as U+FFFD (3 bytes).
function utf8Length(text, start = 0, end = text.length) {
    let bytes = 0;
    for (let index = start; index < end; index++) {
        const code = text.charCodeAt(index);
        if (code < 0x80) bytes += 1;
        else if (code < 0x800) bytes += 2;
        else if (code >= 0xd800 && code <= 0xdbff && index + 1 < end &&
                 text.charCodeAt(index + 1) >= 0xdc00 && text.charCodeAt(index + 1) <= 0xdfff) {
            bytes += 4;
            index++;
        } else bytes += 3;
    }
    return bytes;
}

// Whether text[start, end) takes more than `bound` bytes; a UTF-16 unit is at most 3 bytes, so
// most lines are settled without counting.
function exceedsBytes(text, start, end, bound) {
    return (end - start) * 3 > bound && utf8Length(text, start, end) > bound;
}

function holdsText(text) {
    return trimWhiteSpace(text || '') !== '';
}

function structureProblem(where, line, reason) {
    return { where, line, reason };
}

// The comment lines as the writer puts them: an over-long one (the first, as the service names
// only that) gives a problem.
export function commentProblems(comments, problems) {
    if (!comments || /^\r*$/.test(comments)) return;
    let number = 0;
    let start = 0;
    for (;;) {
        const found = comments.indexOf('\n', start);
        const end = found < 0 ? comments.length : found;
        number++;
        if ((end - start) * 3 + 2 > lineByteBound) {
            let kept = end;
            while (kept > start && comments.charCodeAt(kept - 1) === 0x0d) kept--;
            const line = comments.slice(start, kept);
            const trimmed = trimWhiteSpace(line);
            const prefixed = trimmed !== '' && !trimmed.startsWith('#');
            if (utf8Length(line) + (prefixed ? 2 : 0) > lineByteBound) {
                problems.push(structureProblem('comments', null,
                    'строка ' + number + ' комментариев слишком длинная ' + tooLongText));
                return;
            }
        }
        if (found < 0) return;
        start = found + 1;
    }
}

// Follows the reader's nesting through the content. The first problem is the one the service
// names; after it the walk goes on (a stray closer is passed over) to list the others as well.
export function contentProblems(content, verbatim, problems) {
    if (!content) return;
    let length = content.length;
    if (verbatim) { // a template loses its line ends at the end, nothing else
        while (length > 0 && (content.charCodeAt(length - 1) === 0x0a || content.charCodeAt(length - 1) === 0x0d)) length--;
        if (length === 0) return;
    }
    let depth = 1;
    let outerLine = 0;
    let outerWord = '';
    let number = 0;
    let lineStart = 0;
    for (;;) {
        let lineEnd = content.indexOf('\n', lineStart);
        const last = lineEnd < 0 || lineEnd >= length;
        if (last) lineEnd = length;
        number++;
        let start = lineStart;
        while (start < lineEnd && isWhiteSpaceCode(content.charCodeAt(start))) start++;
        const code = start < lineEnd ? content.charCodeAt(start) : 0x23;
        const keyword = code === 0x23 /* # or blank */ ? null : nestingKeywordAt(content, start, lineEnd);
        let strayCloser = false;
        if (keyword !== null && keyword.effect === nestingCloses) {
            if (depth === 1) {
                problems.push(structureProblem('content', number, keyword.word + ' без открывающего слова'));
                strayCloser = true;
            } else {
                depth--;
            }
        }
        if (!strayCloser) {
            if (verbatim) {
                if (exceedsBytes(content, lineStart, lineEnd, lineByteBound)) {
                    problems.push(structureProblem('content', number, 'слишком длинная строка ' + tooLongText));
                }
            } else if (start < lineEnd) {
                let end = lineEnd;
                while (end > start && isWhiteSpaceCode(content.charCodeAt(end - 1))) end--;
                if (exceedsBytes(content, start, end, lineByteBound - 4 * depth)) {
                    problems.push(structureProblem('content', number, 'слишком длинная строка ' + tooLongText));
                }
            }
            if (keyword !== null && keyword.effect === nestingOpens) {
                if (depth === 1) {
                    outerLine = number;
                    outerWord = keyword.word;
                }
                depth++;
            }
        }
        if (last) break;
        lineStart = lineEnd + 1;
    }
    if (depth > 1) {
        const problem = structureProblem('content', outerLine, outerWord + ' без закрывающего слова ' + closerOfType(outerWord));
        problem.unclosed = true;
        problems.push(problem);
    }
}

export function headerProblem(block) {
    const type = block.type || '';
    const name = block.name || '';
    if (type === '') return structureProblem('header', null, 'тип блока не указан');
    if (!rootOpenerSet.has(type) && !nestedOpenerSet.has(type)) {
        return structureProblem('header', null, 'неизвестный тип блока');
    }
    if (name.includes('\n')) return structureProblem('header', null, 'в имени есть перевод строки');
    const separator = name === '' ? 0 : 1;
    if ((type.length + separator + name.length) * 3 > lineByteBound &&
        utf8Length(type) + separator + utf8Length(name) > lineByteBound) {
        return structureProblem('header', null, 'заголовок слишком длинный ' + tooLongText);
    }
    return null;
}

// The structure problems of one block { type, name, comments, content }, in the service's
// order: the first is the one the service would refuse the export with. An empty list when the
// block loads back as it is.
export function findBlockProblems(block) {
    const problems = [];
    if (block.type === 'EOF_COMMENTS') {
        if (holdsText(block.name)) {
            problems.push(structureProblem('header', null, 'имя служебной записи EOF_COMMENTS не записывается в файл'));
        } else if (holdsText(block.content)) {
            problems.push(structureProblem('content', null,
                'содержимое служебной записи EOF_COMMENTS не записывается в файл'));
        } else {
            commentProblems(block.comments, problems);
        }
        return problems;
    }
    const header = headerProblem(block);
    if (header !== null) problems.push(header);
    commentProblems(block.comments, problems);
    contentProblems(block.content, block.type === 'ШАБЛОН', problems);
    return problems;
}

// The text as one line of a message, as the service shows it: control characters made visible,
// cut after 60 characters.
function shownInProblem(text) {
    let out = '';
    let characters = 0;
    for (const character of text) {
        if (characters++ === 60) return out + '…';
        const code = character.codePointAt(0);
        if (character === '\n') out += '\\n';
        else if (character === '\r') out += '\\r';
        else if (character === '\t') out += '\\t';
        else if (code < 0x20 || code === 0x7f) out += '\\x' + code.toString(16).toUpperCase().padStart(2, '0');
        else out += character;
    }
    return out;
}

// "Блок <type> «<name>» (id <id>), строка <line> содержимого: <reason>", the service's wording.
export function describeBlockProblem(block, problem) {
    let text = 'Блок';
    if (block.type) text += ' ' + shownInProblem(block.type);
    if (block.name) text += ' «' + shownInProblem(block.name) + '»';
    text += ' (id ' + block.id + ')';
    if (problem.line !== null) text += ', строка ' + problem.line + ' содержимого';
    return text + ': ' + problem.reason;
}
