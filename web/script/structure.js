// The content structure reader (parseStructure), shared by the category cards and the preview.
//
// Reading a block's content for display. One line at a time: the first word names the element,
// the rest gives its name and type. Nesting is not followed, except that in a МЕНЮ block a bare
// КОНЕЦ ends the ГРУППА before it.
import { elementNaming, elementWithoutType, isWhiteSpaceCode, trimWhiteSpace, whiteSpaceRuns } from './language.js';

// The entries of a content: [{ kind, name, type }] in line order.
export function parseStructure(content, blockType) {
    if (!content) return [];
    if (blockType === 'ПРОЦЕДУРА') return [{ kind: 'CODE', name: '', type: content }];
    if (blockType === 'ШАБЛОН') return [{ kind: 'HTML', name: '', type: content }];

    // A group's cards read thousands of blocks, most of whose lines are no element: the lines are
    // walked by position, and only the first word of a line is cut out before it is known.
    const entries = [];
    const length = content.length;
    let next = 0;
    while (next <= length) {
        let end = content.indexOf('\n', next);
        if (end < 0) end = length;
        let start = next;
        next = end + 1;
        while (start < end && isWhiteSpaceCode(content.charCodeAt(start))) start++;
        while (end > start && isWhiteSpaceCode(content.charCodeAt(end - 1))) end--;
        if (start === end || content.charCodeAt(start) === 0x23 /* # */) continue;
        // Only a space ends the keyword: "ПОЛЕ\tИмя" is one unknown word.
        let space = content.indexOf(' ', start);
        if (space >= end) space = -1;
        const word = content.slice(start, space < 0 ? end : space);
        let kind = word;
        let naming = elementNaming.get(word);
        if (naming === undefined) {
            kind = word.toUpperCase();
            naming = elementNaming.get(kind);
        }
        if (naming === undefined) {
            if (kind === 'КОНЕЦ' && blockType === 'МЕНЮ') {
                entries.push({ kind: 'КОНЕЦ_ГРУППЫ', name: '', type: '' });
            }
            continue;
        }
        const rest = space < 0 ? '' : trimWhiteSpace(content.slice(space + 1, end));
        if (naming.name === 'firstWord') {
            const words = rest === '' ? [''] : rest.split(whiteSpaceRuns);
            const type = words.slice(1).join(' ');
            entries.push({ kind, name: words[0], type: type === '' ? elementWithoutType : type });
        } else {
            entries.push({ kind, name: rest, type: naming.type });
        }
    }
    return entries;
}
