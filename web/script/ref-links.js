// References shown as links in the cards and the preview (a click opens the block they name:
// navigation.js). A reference to no block is marked and its tooltip says what is missing; a name
// the system provides itself is shown as plain text with a tooltip.
import { checkIndex, referenceResolves } from './checks-index.js';
import { basisKind, callKind, choiceReference, isSystemObject, movementKind, referenceKinds, referenceName,
    systemObjectNames } from './checks-references.js';
import { asHtmlText } from './markup.js';

function referenceLinkHtml(kind, target, shown) {
    if (isSystemObject(target)) {
        return '<span class="ref-system" title="' + asHtmlText(systemObjectNames.get(target)) + '">' +
            asHtmlText(shown) + '</span>';
    }
    const missing = checkIndex.ran && !referenceResolves(kind, target);
    return '<a href="#" class="ref-link' + (missing ? ' ref-missing' : '') + '" data-ref-kind="' + kind +
        '" data-ref="' + asHtmlText(target) + '"' +
        (missing ? ' title="' + asHtmlText(referenceKinds[kind].missing + ' «' + target + '»') + '"' : '') + '>' +
        asHtmlText(shown) + '</a>';
}

// The text as markup with its leading `word` (the reference as written) made a link.
function leadingLinkHtml(text, word, kind, target) {
    if (word === '' || !text.startsWith(word)) return asHtmlText(text);
    return referenceLinkHtml(kind, target, word) + asHtmlText(text.slice(word.length));
}

// What a card badge or the preview shows of a type that begins with ВЫБОР: the text after the
// word, its first word a link.
export function choiceTypeHtml(type) {
    const shown = type.slice(5).trim();
    const reference = choiceReference(type);
    if (reference === null) return asHtmlText(shown);
    const space = shown.indexOf(' ');
    return leadingLinkHtml(shown, space < 0 ? shown : shown.slice(0, space), reference[0], reference[1]);
}

// A type text that may be "ВЫБОР X": the text as it stands, X a link.
export function typeTextHtml(type) {
    if (!type.startsWith('ВЫБОР')) return asHtmlText(type);
    const reference = choiceReference(type);
    if (reference === null) return asHtmlText(type);
    const shown = type.slice(5).trim();
    const space = shown.indexOf(' ');
    const word = space < 0 ? shown : shown.slice(0, space);
    const at = type.indexOf(word, 5);
    return asHtmlText(type.slice(0, at)) + leadingLinkHtml(type.slice(at), word, reference[0], reference[1]);
}

// An entry's name as markup: for a movement, a document to base on, or a call, the name it
// refers to is a link.
export function entryNameHtml(entry) {
    const name = entry.name;
    switch (entry.kind) {
    case 'ДВИЖЕНИЕ': return leadingLinkHtml(name, name, movementKind, name);
    case 'ВВОД_НА_ОСНОВАНИИ': {
        const target = referenceName(name, basisKind);
        return leadingLinkHtml(name, target, basisKind, target);
    }
    case 'ВЫЗВАТЬ': {
        const target = referenceName(name, callKind);
        return leadingLinkHtml(name, target, callKind, target);
    }
    default: return asHtmlText(name);
    }
}
