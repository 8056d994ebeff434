// The ready-made content pieces of the add-element dialog, made ready to insert: their lines, each
// indented by its nesting inside the piece, and the part a user changes first, to be selected.
import { lineNesting, nestingCloses, nestingOpens } from './code-structure.js';
import { trimWhiteSpace } from './language.js';

// The name put where a piece ends with a slot for one (its text ends with a space).
export const namePlaceholder = 'ИмяЗначение';
const levelColumns = 4;

// Where the part to change first stands: in the first line, the text between the first pair of
// quotes, else the first word after the keyword; in a piece whose first line is its keyword
// alone, the first blank line (the caret put there).
function firstPartToChange(lines) {
    const first = lines[0];
    const quote = first.indexOf('"');
    const closing = quote < 0 ? -1 : first.indexOf('"', quote + 1);
    if (closing > quote) return { line: 0, from: quote + 1, to: closing };
    const words = /^(\s*\S+\s+)(\S+)/.exec(first);
    if (words !== null) return { line: 0, from: words[1].length, to: words[1].length + words[2].length };
    const blank = lines.findIndex((line) => trimWhiteSpace(line) === '');
    if (blank >= 0) return { line: blank, from: lines[blank].length, to: lines[blank].length };
    return { line: 0, from: first.length, to: first.length };
}

// The piece of an option's value (its line breaks written as the two characters \n) as
// { lines, selection: { line, from, to } }: the lines without a line end, indented inside the
// piece by its own nesting, and the part to select, as columns of one of them.
export function readySnippet(value) {
    const lines = value.replaceAll('\\n', '\n').split('\n');
    if (lines.length > 1 && lines.at(-1) === '') lines.pop();
    let depth = 0;
    const indented = lines.map((line) => {
        const keyword = lineNesting(line);
        if (keyword !== null && keyword.effect === nestingCloses) depth = Math.max(0, depth - 1);
        const shown = ' '.repeat(levelColumns * depth) + line.replace(/^\s+/, '');
        if (keyword !== null && keyword.effect === nestingOpens) depth++;
        return shown;
    });
    const last = indented.length - 1;
    if (indented[last].endsWith(' ')) {
        const from = indented[last].length;
        indented[last] += namePlaceholder;
        return { lines: indented, selection: { line: last, from, to: indented[last].length } };
    }
    return { lines: indented, selection: firstPartToChange(indented) };
}
