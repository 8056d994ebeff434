// Reading tens of thousands of blocks at once. Their contents hold over a million lines, too many
// to walk one by one in script: regular expressions find the few lines that matter in native code.
//
// - Structure (structureProblemsOf): the nesting keywords, each the whole first word of its line
//   after leading white space, with letter case, as the service's reader sees them. Only a block
//   whose nesting goes wrong, or that may hold a line over the bound, is then walked line by line
//   (contentProblems) for the exact problems; every other block has none.
// - References (referencesOf): the lines that name another object, read as parseStructure reads
//   them (the keyword is the text before the first space, in any letter case; the name its first
//   word after that; the type the other words).

import { commentProblems, contentProblems, findBlockProblems, headerProblem, lineByteBound, noProblems }
    from './checks-structure.js';
import { basisKind, callKind, choiceKind, movementKind, referenceKinds, referenceName } from './checks-references.js';
import { closers, elementNaming, isWhiteSpaceCode, nestedOpeners, whiteSpaceClassWithoutLineFeed } from './language.js';

const scanSpace = whiteSpaceClassWithoutLineFeed;

// The nesting keywords, the longer first; each must be the whole first word of its line.
const nestingWords = [...nestedOpeners, ...closers].sort((a, b) => b.length - a.length);
const nestingPattern = new RegExp('(?:^|\\n)[' + scanSpace + ']*(?:' + nestingWords.join('|') + ')(?=[' + scanSpace +
    '\\n]|$)', 'g');

// The closers by their last character: the pattern is only tested, which costs no match object
// per line, so which keyword matched is told from the text that ends at the match.
const closersByLastChar = new Map();
for (const word of closers) {
    const code = word.charCodeAt(word.length - 1);
    if (!closersByLastChar.has(code)) closersByLastChar.set(code, []);
    closersByLastChar.get(code).push(word);
}

// Whether the nesting keyword that ends at `end` is a closer: a closer ends there and the keyword
// is the whole first word of its line, so that closer is all of it.
function closesAt(content, end) {
    const candidates = closersByLastChar.get(content.charCodeAt(end - 1));
    if (candidates === undefined) return false;
    for (const word of candidates) {
        const start = end - word.length;
        if (start >= 0 && content.startsWith(word, start) &&
            (start === 0 || isWhiteSpaceCode(content.charCodeAt(start - 1)))) {
            return true;
        }
    }
    return false;
}

// Whether the content needs the exact walk: a closer at the block's own level, a construct still
// open at the end, or a line that may be over the bound.
function nestingMayFail(content) {
    if (!content) return false;
    let depth = 1;
    let deepest = 1;
    nestingPattern.lastIndex = 0;
    while (nestingPattern.test(content)) {
        if (closesAt(content, nestingPattern.lastIndex)) {
            if (depth === 1) return true;
            depth--;
        } else if (++depth > deepest) {
            deepest = depth;
        }
    }
    // A line over the bound needs more than 65,535 / 3 UTF-16 units, less its indentation.
    return depth > 1 || content.length * 3 + 4 * deepest > lineByteBound;
}

// The structure problems of a block, as findBlockProblems gives them.
export function structureProblemsOf(block) {
    const type = block.type || '';
    if (type === 'EOF_COMMENTS') return findBlockProblems(block);
    const header = headerProblem(block);
    const comments = block.comments || '';
    const longComments = comments.length * 3 + 2 > lineByteBound;
    const walk = nestingMayFail(block.content);
    if (header === null && !longComments && !walk) return noProblems;
    const problems = header === null ? [] : [header];
    if (longComments) commentProblems(comments, problems);
    if (walk) contentProblems(block.content, type === 'ШАБЛОН', problems);
    return problems.length === 0 ? noProblems : problems;
}

// A keyword in any letter case, as a pattern.
function anyLetterCase(word) {
    return [...word].map((letter) => (letter.toLowerCase() === letter ? letter : '[' + letter + letter.toLowerCase() + ']')).join('');
}

// The elements whose type (the words after their name) may be "ВЫБОР X": those that take their
// first word as the name, but a movement, whose name is the reference itself.
const choiceHolders = [...elementNaming].filter(([word, naming]) => naming.name === 'firstWord' && word !== 'ДВИЖЕНИЕ')
    .map(([word]) => word);

// Group 1: an element whose type (its words after the name) begins with ВЫБОР; group 2: that type,
// to the line's end. Group 3: a keyword whose name is a reference; group 4: that name, its first
// word. Procedures hold only calls.
function referencePattern(named, choices) {
    let pattern = '(?:^|\\n)[' + scanSpace + ']*(?:';
    pattern += choices
        ? '(' + choiceHolders.map(anyLetterCase).join('|') +
          ') [' + scanSpace + ']*[^' + scanSpace + '\\n]+[' + scanSpace + ']+(ВЫБОР[^\\n]*)'
        : '(?!)()()'; // groups 1 and 2, never matched: the groups keep their numbers
    pattern += '|(' + named.map(anyLetterCase).join('|') + ') [' + scanSpace + ']*([^' + scanSpace + '\\n]+))';
    return new RegExp(pattern, 'g');
}

const referenceLines = referencePattern(['ДВИЖЕНИЕ', 'ВВОД_НА_ОСНОВАНИИ', 'ВЫЗВАТЬ'], true);
const callLines = referencePattern(['ВЫЗВАТЬ'], false);

// What the card's link badge takes from a type that begins with ВЫБОР (at `from`, the line ending
// at `end`): the text after the word, trimmed (JavaScript's trim also drops U+FEFF), its first
// word. Gives [kind, start, end] of the name in the content, a qualifier ("Справочник.") left
// out, or null.
function choiceSpan(content, from, end) {
    const trimmed = (code) => isWhiteSpaceCode(code) || code === 0xfeff;
    let start = from + 5;
    while (start < end && trimmed(content.charCodeAt(start))) start++;
    let stop = start;
    while (stop < end && !isWhiteSpaceCode(content.charCodeAt(stop))) stop++;
    let after = stop;
    while (after < end && trimmed(content.charCodeAt(after))) after++;
    if (after === end) { // the last word: trim drops U+FEFF at its end too
        while (stop > start && content.charCodeAt(stop - 1) === 0xfeff) stop--;
    }
    if (stop === start) return null;
    for (let kind = choiceKind + 1; kind <= choiceKind + 2; kind++) {
        const qualifier = referenceKinds[kind].qualifier;
        if (stop - start > qualifier.length && content.startsWith(qualifier, start)) return [kind, start + qualifier.length, stop];
    }
    return [choiceKind, start, stop];
}

const noReferenceNumbers = Object.freeze([]);

// The references of one content, four numbers each: kind, offset of the line's start, start and
// end of the name referred to (storeReferences keeps them). Templates hold none.
export function referencesOf(content, type) {
    if (!content || type === 'ШАБЛОН' || type === 'EOF_COMMENTS') return noReferenceNumbers;
    const pattern = type === 'ПРОЦЕДУРА' ? callLines : referenceLines;
    let found = noReferenceNumbers;
    const add = (kind, lineStart, from, to) => {
        if (to === from) return;
        if (found === noReferenceNumbers) found = [];
        found.push(kind, lineStart, from, to);
    };
    const addChoice = (lineStart, from, end) => {
        const span = choiceSpan(content, from, end);
        if (span !== null) add(span[0], lineStart, span[1], span[2]);
    };
    pattern.lastIndex = 0;
    let match;
    while ((match = pattern.exec(content)) !== null) {
        const lineStart = match.index === 0 && content.charCodeAt(0) !== 0x0a ? 0 : match.index + 1;
        const matchEnd = match.index + match[0].length;
        if (match[1] !== undefined) {
            addChoice(lineStart, matchEnd - match[2].length, matchEnd);
            continue;
        }
        // ВЫЗВАТЬ 7 letters, ВВОД_НА_ОСНОВАНИИ 17, ДВИЖЕНИЕ 8.
        const length = match[3].length;
        const nameStart = matchEnd - match[4].length;
        if (length === 7) {
            add(callKind, lineStart, nameStart, nameStart + referenceName(match[4], callKind).length);
        } else if (length === 17) {
            add(basisKind, lineStart, nameStart, matchEnd);
        } else {
            add(movementKind, lineStart, nameStart, matchEnd);
            let lineEnd = content.indexOf('\n', matchEnd);
            if (lineEnd < 0) lineEnd = content.length;
            let typeStart = matchEnd;
            while (typeStart < lineEnd && isWhiteSpaceCode(content.charCodeAt(typeStart))) typeStart++;
            if (content.startsWith('ВЫБОР', typeStart)) addChoice(lineStart, typeStart, lineEnd);
        }
    }
    return found;
}

// The line (from 1) at which a reference's offset stands in its content.
export function lineAtOffset(content, offset) {
    let line = 1;
    for (let at = content.indexOf('\n'); at >= 0 && at < offset; at = content.indexOf('\n', at + 1)) line++;
    return line;
}
