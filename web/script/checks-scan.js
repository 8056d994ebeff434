// Reading tens of thousands of blocks at once. Their contents hold over a million lines, too many
// to walk one by one in script: regular expressions find the few lines that matter in native code.
//
// - Structure (structureProblemsOf): the nesting keywords, each the whole first word of its line
//   after leading white space, with letter case, as the service's reader sees them. Only a block
//   whose nesting goes wrong, or that may hold a line over the bound, is then walked line by line
//   (contentProblems) for the exact problems; every other block has none.
// - References (referencesOf): the lines that may name another object, found by one pattern and
//   then each read by the table of reference forms (reference-forms.js).

import { commentProblems, contentProblems, findBlockProblems, headerProblem, lineByteBound, noProblems }
    from './checks-structure.js';
import { closers, isWhiteSpaceCode, nestedOpeners, whiteSpaceClassWithoutLineFeed } from './language.js';
import { formsByKeyword, readLineReferences, referenceForms } from './reference-forms.js';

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

// The lines that may hold a reference in a block of a type, found by one pattern: a line whose first
// word is the keyword of a form that holds there, followed by a space. Most lines of a content are
// fields, and most fields name no object: a field's line is taken only when its type begins with
// ВЫБОР. Each line found is then read by the table's own reader.
function referenceLinePattern(blockType) {
    const byKeyword = formsByKeyword(blockType);
    const choiceOnly = [];
    const others = [];
    for (const [keyword, kinds] of byKeyword) {
        (kinds.every((kind) => referenceForms[kind].slot === 'choice') ? choiceOnly : others).push(anyLetterCase(keyword));
    }
    if (choiceOnly.length + others.length === 0) return null;
    const alternatives = [];
    if (choiceOnly.length > 0) {
        alternatives.push('(?:' + choiceOnly.join('|') + ') [' + scanSpace + ']*[^' + scanSpace + '\\n]+[' + scanSpace + ']+ВЫБОР');
    }
    if (others.length > 0) alternatives.push('(?:' + others.join('|') + ') ');
    return new RegExp('(?:^|\\n)[' + scanSpace + ']*(?:' + alternatives.join('|') + ')', 'g');
}

const linePatterns = new Map();

function referenceLines(blockType) {
    if (!linePatterns.has(blockType)) linePatterns.set(blockType, referenceLinePattern(blockType));
    return linePatterns.get(blockType);
}

const noReferenceNumbers = Object.freeze([]);

// What one call of referencesOf has found so far: one function for every line, rather than a new
// closure for each of tens of thousands of blocks.
let scanFound = noReferenceNumbers;
let scanLineStart = 0;

function addScanned(kind, from, to) {
    if (scanFound === noReferenceNumbers) scanFound = [];
    scanFound.push(kind, scanLineStart, from, to);
}

// The references of one content, four numbers each: kind, offset of the line's start, start and
// end of the name referred to (storeReferences keeps them).
export function referencesOf(content, type) {
    if (!content) return noReferenceNumbers;
    const pattern = referenceLines(type);
    if (pattern === null) return noReferenceNumbers;
    scanFound = noReferenceNumbers;
    pattern.lastIndex = 0;
    let match;
    while ((match = pattern.exec(content)) !== null) {
        scanLineStart = match.index === 0 && content.charCodeAt(0) !== 0x0a ? 0 : match.index + 1;
        let lineEnd = content.indexOf('\n', match.index + match[0].length);
        if (lineEnd < 0) lineEnd = content.length;
        readLineReferences(content, scanLineStart, lineEnd, type, addScanned);
        if (lineEnd >= content.length) break;
        pattern.lastIndex = lineEnd;
    }
    const found = scanFound;
    scanFound = noReferenceNumbers;
    return found;
}

// The line (from 1) at which a reference's offset stands in its content.
export function lineAtOffset(content, offset) {
    let line = 1;
    for (let at = content.indexOf('\n'); at >= 0 && at < offset; at = content.indexOf('\n', at + 1)) line++;
    return line;
}
