// References shown as links in the cards and the preview (a click opens the block they name:
// navigation.js). The references of an element are those that the table of reference forms reads
// from it (entryReferences). A reference to no block is marked and its tooltip says what is missing;
// a name the system provides itself, or a word with a meaning of its own (ДОСТУП Все), is shown as
// plain text with a tooltip; the name of a form that is not checked (a button's command) is a link
// only when a block bears it.
import { checkIndex, referenceResolves } from './checks-index.js';
import { isSystemObject, systemObjectNames } from './checks-references.js';
import { asHtmlText } from './markup.js';
import { referenceChecked, referenceForms, referenceWord } from './reference-forms.js';

function referenceLinkHtml(kind, target, shown) {
    const meaning = isSystemObject(target) ? systemObjectNames.get(target) : referenceWord(kind, target);
    if (meaning !== undefined) {
        return '<span class="ref-system" title="' + asHtmlText(meaning) + '">' + asHtmlText(shown) + '</span>';
    }
    const missing = checkIndex.ran && !referenceResolves(kind, target);
    if (missing && !referenceChecked(kind)) return asHtmlText(shown);
    return '<a href="#" class="ref-link' + (missing ? ' ref-missing' : '') + '" data-ref-kind="' + kind +
        '" data-ref="' + asHtmlText(target) + '"' +
        (missing ? ' title="' + asHtmlText(referenceForms[kind].missing + ' «' + target + '»') + '"' : '') + '>' +
        asHtmlText(shown) + '</a>';
}

// The text as markup with its references as links: `spans` as entryReferences gives them for the
// text they were read from, of which `text` is the part that begins at `offset`. Each piece is
// shown as `shown` makes it (the preview leaves out double quotes).
export function linkedTextHtml(text, spans, offset = 0, shown = (piece) => piece) {
    let html = '';
    let at = 0;
    for (const span of spans) {
        const from = span.wordStart - offset;
        const to = span.end - offset;
        if (from < at || to > text.length) continue;
        html += asHtmlText(shown(text.slice(at, from))) + referenceLinkHtml(span.kind, span.name, shown(text.slice(from, to)));
        at = to;
    }
    return html + asHtmlText(shown(text.slice(at)));
}

// What a card badge or the preview shows of a type that begins with ВЫБОР: the text after the
// word, trimmed, its reference a link (`spans`: the references of the type).
export function choiceTypeHtml(type, spans) {
    const rest = type.slice(5);
    const shown = rest.trim();
    return linkedTextHtml(shown, spans, type.length - rest.trimStart().length);
}
