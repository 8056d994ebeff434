// The words of the configuration language as the page uses them, made from the one language file
// that the engine's keyword table comes from too: white space, the three keyword sets, the closing
// keyword of each block type, the element keywords that the content structure reader knows, and
// the words of field types and of content lines that the code editor colours.
import language from '../../dsl/language.json' with { type: 'json' };

export const rootOpeners = Object.freeze([...language.rootOpeners]);
export const nestedOpeners = Object.freeze([...language.nestedOpeners]);
export const closers = Object.freeze([...language.closers]);
export const rootOpenerSet = new Set(rootOpeners);
export const nestedOpenerSet = new Set(nestedOpeners);
export const closerSet = new Set(closers);

// The keyword that closes a top-level block of this type.
export function closerOfType(type) {
    return Object.hasOwn(language.closerOfType, type) ? language.closerOfType[type] : language.otherCloser;
}

// White space as the configuration file's reader and writer know it. String.prototype.trim
// differs: it also strips U+FEFF and keeps U+0085.
const whiteSpaceCodes = Object.freeze(language.whiteSpace.map((code) => Number.parseInt(code, 16)));
const lastWhiteSpaceCode = Math.max(...whiteSpaceCodes);
const isWhiteSpaceTable = new Uint8Array(lastWhiteSpaceCode + 1);
for (const code of whiteSpaceCodes) isWhiteSpaceTable[code] = 1;

export function isWhiteSpaceCode(code) {
    return code <= lastWhiteSpaceCode && isWhiteSpaceTable[code] === 1;
}

// The white space of a regular expression's character class, LF included or not.
function characterClass(codes) {
    return codes.map((code) => '\\u' + code.toString(16).padStart(4, '0')).join('');
}
const whiteSpaceClass = characterClass(whiteSpaceCodes);
export const whiteSpaceClassWithoutLineFeed = characterClass(whiteSpaceCodes.filter((code) => code !== 0x0a));
// Runs of white space, to cut a text into words.
export const whiteSpaceRuns = new RegExp('[' + whiteSpaceClass + ']+');

// Trims by scanning from both ends: a pattern anchored at the end would take quadratic time on a
// long run of spaces inside a line.
export function trimWhiteSpace(text) {
    let start = 0;
    let end = text.length;
    while (start < end && isWhiteSpaceCode(text.charCodeAt(start))) start++;
    while (end > start && isWhiteSpaceCode(text.charCodeAt(end - 1))) end--;
    return start === 0 && end === text.length ? text : text.slice(start, end);
}

// The element keywords of a block's content and how each turns the rest of its line into a name
// and a type: 'firstWord' takes the first word as the name and the other words as the type (or
// elementWithoutType when there are none); 'rest' takes the whole rest as the name, with the
// fixed type given.
export const elementNaming = new Map(language.elements.map((element) =>
    [element.word, Object.freeze({ name: element.name, type: element.type ?? '' })]));
export const elementWithoutType = language.elementWithoutType;

// The words of a field's type (the word after a field's name) and the other words that content
// lines are written with; the code editor colours and completes them.
export const fieldTypes = Object.freeze([...language.fieldTypes]);
export const otherWords = Object.freeze([...language.otherWords]);
