// The configuration language in the code editor, from the one table of its words: colouring of a
// block's content (and of a print form's markup), folding of each construct to its closing word,
// the partner of the opener or closer at the caret, and the indentation of a new line.
//
// The colouring is a stream tokenizer (StreamLanguage): a line's kind is told by its first word,
// as the reader tells it, and a line never depends on more than the lines before it, so a
// grammar would add nothing but size. The nesting (folding, partners) is read from the plain
// lines (code-structure.js) and kept while edits leave the nesting of every line as it was.
import { HighlightStyle, StreamLanguage, foldService, indentService, syntaxHighlighting } from '@codemirror/language';
import { RangeSetBuilder, StateField } from '@codemirror/state';
import { Decoration, ViewPlugin } from '@codemirror/view';
import { tags } from '@lezer/highlight';

import { indentationAfter, lineNesting, nestingOpens, nestingPartners, sameNesting } from './code-structure.js';
import { closerSet, elementNaming, fieldTypes, isWhiteSpaceCode, nestedOpenerSet, otherWords, rootOpenerSet, trimWhiteSpace }
    from './language.js';

export const indentColumns = 4;

const elementWordSet = new Set(elementNaming.keys());
const fieldTypeSet = new Set(fieldTypes);
const otherWordSet = new Set(otherWords);
const wordPattern = /^[\p{L}\p{N}_]+/u;

// Whether the stream stands at the end of a whole word (white space or the line's end follows).
function wordEnds(stream) {
    return stream.eol() || isWhiteSpaceCode(stream.peek().charCodeAt(0));
}

// The style of a line's first word: an opener or closer, a block keyword, an element keyword.
function firstWordStyle(word) {
    if (nestedOpenerSet.has(word) || closerSet.has(word)) return 'controlKeyword';
    if (elementWordSet.has(word)) return 'definitionKeyword';
    if (rootOpenerSet.has(word)) return 'keyword';
    return null;
}

function quoted(stream) {
    stream.next();
    while (!stream.eol()) {
        if (stream.next() === '"') break;
    }
    return 'string';
}

const contentLanguage = StreamLanguage.define({
    name: 'zolm',
    startState: () => ({ first: true }),
    token(stream, state) {
        if (stream.sol()) state.first = true;
        if (stream.eatSpace()) return null;
        const first = state.first;
        state.first = false;
        const next = stream.peek();
        if (first && next === '#') {
            stream.skipToEnd();
            return 'comment';
        }
        if (next === '"') return quoted(stream);
        if (stream.match(/^\d+(?:[.,]\d+)*/)) return 'number';
        if (stream.match(wordPattern)) {
            const word = stream.current();
            if (first && wordEnds(stream)) {
                const style = firstWordStyle(word);
                if (style !== null) return style;
            }
            if (fieldTypeSet.has(word)) return 'typeName';
            if (otherWordSet.has(word)) return 'operatorKeyword';
            return null;
        }
        stream.next();
        return null;
    },
    languageData: {
        commentTokens: { line: '#' },
        // A closer typed at the start of a line takes its opener's indentation at once.
        indentOnInput: new RegExp('^\\s*(?:' + [...closerSet].join('|') + ')$'),
    },
});

// Print forms hold markup: tags, attributes and their values, comments, character references.
// A line whose first word is a nesting keyword still counts for the reader and is shown so.
const templateLanguage = StreamLanguage.define({
    name: 'zolm-template',
    startState: () => ({ first: true, inTag: false, inComment: false }),
    token(stream, state) {
        if (stream.sol()) state.first = true;
        if (state.inComment) {
            if (stream.skipTo('-->')) {
                stream.match('-->');
                state.inComment = false;
            } else {
                stream.skipToEnd();
            }
            return 'comment';
        }
        if (stream.eatSpace()) return null;
        const first = state.first;
        state.first = false;
        if (state.inTag) {
            if (stream.match('/>') || stream.eat('>')) {
                state.inTag = false;
                return 'angleBracket';
            }
            if (stream.match(/^"[^"]*"?/) || stream.match(/^'[^']*'?/)) return 'attributeValue';
            if (stream.match(/^[^\s=>/"']+/)) return 'attributeName';
            stream.next();
            return null;
        }
        if (first && stream.match(wordPattern)) {
            const word = stream.current();
            return wordEnds(stream) && (nestedOpenerSet.has(word) || closerSet.has(word)) ? 'controlKeyword' : null;
        }
        if (stream.match('<!--')) {
            state.inComment = true;
            return 'comment';
        }
        if (stream.match(/^<\/?[A-Za-z][\w:-]*/)) {
            state.inTag = true;
            return 'tagName';
        }
        if (stream.match(/^&(?:#\d+|#x[\da-fA-F]+|\w+);/)) return 'character';
        stream.next();
        while (!stream.eol() && !/[<&\s]/.test(stream.peek())) stream.next();
        return null;
    },
    languageData: { commentTokens: { block: { open: '<!--', close: '-->' } } },
});

const highlightStyle = HighlightStyle.define([
    { tag: tags.controlKeyword, color: '#c586c0', fontWeight: 'bold' },
    { tag: tags.definitionKeyword, color: '#569cd6' },
    { tag: tags.keyword, color: '#569cd6', fontWeight: 'bold' },
    { tag: tags.operatorKeyword, color: '#9cdcfe' },
    { tag: tags.typeName, color: '#4ec9b0' },
    { tag: tags.string, color: '#ce9178' },
    { tag: tags.number, color: '#b5cea8' },
    { tag: tags.comment, color: '#6a9955', fontStyle: 'italic' },
    { tag: tags.tagName, color: '#569cd6' },
    { tag: tags.attributeName, color: '#9cdcfe' },
    { tag: tags.attributeValue, color: '#ce9178' },
    { tag: tags.angleBracket, color: '#808080' },
    { tag: tags.character, color: '#d7ba7d' },
]);

// The one line that an edit changed, when it changed the text of a single line and added or
// removed none: { before, after } (the line's texts), else null.
export function editedLine(changes, startDoc, doc) {
    if (startDoc.lines !== doc.lines) return null;
    let from = -1;
    let to = -1;
    changes.iterChangedRanges((fromA, toA) => {
        if (from < 0) from = fromA;
        to = toA;
    });
    if (from < 0) return null;
    const line = startDoc.lineAt(from);
    if (to > line.to) return null;
    return { before: line.text, after: doc.line(line.number).text };
}

// The partners of a text's nesting lines, read when first asked for and kept while the edits
// leave every line's nesting keyword as it was (typing inside a line): reading 5,000 lines again
// at every keystroke would cost more than the keystroke itself.
const nestingPartnersKept = StateField.define({
    create: () => ({ partners: null }),
    update(kept, transaction) {
        if (!transaction.docChanged) return kept;
        const line = editedLine(transaction.changes, transaction.startState.doc, transaction.newDoc);
        return line !== null && sameNesting(line.before, line.after) ? kept : { partners: null };
    },
});

export function partnersOf(state) {
    const kept = state.field(nestingPartnersKept);
    if (kept.partners === null) kept.partners = nestingPartners(state.doc.iterLines());
    return kept.partners;
}

// An opener folds up to its closing word, which stays in sight.
const foldConstruct = foldService.of((state, lineStart) => {
    const line = state.doc.lineAt(lineStart);
    const keyword = lineNesting(line.text);
    if (keyword === null || keyword.effect !== nestingOpens) return null;
    const partner = partnersOf(state)[line.number];
    if (partner <= line.number + 1) return null;
    const closer = state.doc.line(partner);
    return { from: line.to, to: closer.from + lineNesting(closer.text).start };
});

// A new line: one level deeper after an opener, one less for a closer, else as the line above.
const indentByNesting = indentService.of((context, pos) => {
    const line = context.lineAt(pos, 1);
    let previous = null;
    for (let at = line.from; at > 0;) {
        const above = context.lineAt(at - 1, -1);
        if (trimWhiteSpace(above.text) !== '') {
            previous = above.text;
            break;
        }
        at = above.from;
    }
    return indentationAfter(previous, line.text, context.unit);
});

// The opener or closer at the caret and its partner are marked; one without a partner is marked
// as such.
const matchMark = Decoration.mark({ class: 'cm-zolm-match' });
const noMatchMark = Decoration.mark({ class: 'cm-zolm-nomatch' });

function keywordRange(line) {
    const keyword = lineNesting(line.text);
    return keyword === null ? null : [line.from + keyword.start, line.from + keyword.start + keyword.word.length];
}

function partnerMarks(state) {
    const line = state.doc.lineAt(state.selection.main.head);
    const own = keywordRange(line);
    if (own === null) return Decoration.none;
    const partner = partnersOf(state)[line.number];
    if (partner <= 0) return Decoration.set([noMatchMark.range(own[0], own[1])]);
    const other = keywordRange(state.doc.line(partner));
    const ranges = [own, other].sort((a, b) => a[0] - b[0]);
    const builder = new RangeSetBuilder();
    for (const [from, to] of ranges) builder.add(from, to, matchMark);
    return builder.finish();
}

const matchPartners = ViewPlugin.fromClass(class {
    constructor(view) {
        this.decorations = partnerMarks(view.state);
    }

    update(update) {
        if (update.docChanged || update.selectionSet) this.decorations = partnerMarks(update.state);
    }
}, { decorations: (plugin) => plugin.decorations });

// The language support of a block's content by its type: a print form's markup, or the language.
export function languageOf(type) {
    const nesting = [nestingPartnersKept, matchPartners, foldConstruct];
    if (type === 'ШАБЛОН') return [templateLanguage, syntaxHighlighting(highlightStyle), nesting];
    return [contentLanguage, syntaxHighlighting(highlightStyle), nesting, indentByNesting];
}
