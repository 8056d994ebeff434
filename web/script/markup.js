// Markup helpers of the tree, the cards and the preview: block texts made safe to put into markup.

// Views are built as one markup string and set at once: a refresh runs on every keystroke, and
// one parse is much cheaper than thousands of node calls. Every text taken from a block goes
// through asHtmlText, so it shows as typed and is never read as markup.
const htmlEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const htmlSpecial = /[&<>"']/;
const htmlSpecials = /[&<>"']/g;

export function asHtmlText(text) {
    return htmlSpecial.test(text) ? text.replace(htmlSpecials, (c) => htmlEscapes[c]) : text;
}

export function withoutQuotes(text) {
    return text.replaceAll('"', '');
}
