// Texts of a block as the file keeps them: comment prefixing, and the text of a form field that
// still shows a stored text.
import { trimWhiteSpace } from './language.js';

// Puts "# " in front of every comment line that has text but no "#" yet; the writer applies the
// same rule, so doing it twice changes nothing.
export function prefixComments(text) {
    return text
        .split('\n')
        .map((line) => {
            const trimmed = trimWhiteSpace(line);
            return trimmed !== '' && !trimmed.startsWith('#') ? '# ' + line : line;
        })
        .join('\n');
}

// A text field turns every CR and CR LF into LF. When the field still shows a stored text in that
// form, the stored text is kept, so that opening and applying a block never alters its bytes.
export function fieldText(fieldValue, storedText) {
    const stored = storedText || '';
    // Most texts hold no CR: they are compared as they are, without a copy.
    if (!stored.includes('\r')) return fieldValue;
    return fieldValue === stored.replace(/\r\n?/g, '\n') ? stored : fieldValue;
}
