// Completion and going to an object in the content editor. Where a keyword may stand (a line's
// first word) the keywords of the language are offered, a field's type after its name, and
// where a reference names an object the objects of the types it may name, each with its type.
// Ctrl+click or F12 on a reference opens the object it names.
//
// A reference is read exactly as the checks read it (referencesOf): what a form of reference
// names, and so what is offered and followed, is the checks' own knowledge.
import { referencedBlocks } from './checks-index.js';
import { isSystemObject, systemObjectNames } from './checks-references.js';
import { ensureChecked } from './checks-run.js';
import { referencesOf } from './checks-scan.js';
import { setCompletionSource, setReferenceFollower } from './content-field.js';
import { openBlock } from './editor.js';
import { formType } from './form.js';
import { closers, elementNaming, fieldTypes, nestedOpeners, otherWords } from './language.js';
import { referenceForms } from './reference-forms.js';
import { blocks, revision } from './store.js';

// The types of object that a reference of this kind may name.
function targetsOf(kind) {
    return referenceForms[kind].targets;
}

// The reference at `column` of a line (its name begins before and ends at or after it), as
// { kind, from, to } of the name's columns, or null. With `typing`, a name being typed counts
// too, also when nothing of it is typed yet.
function referenceAt(lineText, column, type, typing) {
    // A name being typed is read as if one more letter followed the caret.
    const text = typing ? lineText.slice(0, column) + 'Ж' : lineText;
    const found = referencesOf(text, type);
    for (let at = 0; at < found.length; at += 4) {
        const [kind, , from, to] = found.slice(at, at + 4);
        // A name typed right after its keyword, without a space, is no reference yet.
        if (typing && from > 0 && !/[\s.]/u.test(text[from - 1])) continue;
        if (from <= column && column <= to) return { kind, from, to: typing ? column : to };
    }
    return null;
}

// The objects that a reference of a kind may name, as completions: made once per change of the
// list and kind.
let namesMadeAt = -1;
let namesMadeOf = null;
const namesByKind = new Map();

function namesFor(kind) {
    if (namesMadeAt !== revision || namesMadeOf !== blocks) {
        namesByKind.clear();
        namesMadeAt = revision;
        namesMadeOf = blocks;
    }
    let options = namesByKind.get(kind);
    if (options === undefined) {
        const targets = new Set(targetsOf(kind));
        const seen = new Set();
        options = [];
        for (const block of blocks) {
            if (!targets.has(block.type) || !block.name || seen.has(block.name + '\n' + block.type)) continue;
            seen.add(block.name + '\n' + block.type);
            options.push({ label: block.name, detail: block.type, type: 'class' });
        }
        for (const [name, about] of systemObjectNames) options.push({ label: name, detail: about, type: 'constant' });
        namesByKind.set(kind, options);
    }
    return options;
}

const keywordOptions = [
    ...[...elementNaming.keys()].map((word) => ({ label: word, detail: 'элемент', type: 'keyword' })),
    ...nestedOpeners.filter((word) => !elementNaming.has(word))
        .map((word) => ({ label: word, detail: 'открывает блок', type: 'keyword' })),
    ...closers.map((word) => ({ label: word, detail: 'закрывает блок', type: 'keyword' })),
    ...otherWords.map((word) => ({ label: word, detail: 'слово языка', type: 'keyword', boost: -1 })),
];
const nameCharacters = /^[\p{L}\p{N}_.]*$/u;
const typeOptions = fieldTypes.map((word) => ({ label: word, detail: 'тип поля', type: 'type' }));
// The elements whose third word is a field's type.
const typedElements = new Set([...elementNaming].filter(([, naming]) => naming.name === 'firstWord').map(([word]) => word));
// A list is offered while what is typed is not yet one of its words: a whole word typed (a
// keyword, a name) closes it, so that Enter after it starts a new line.
const labelsOf = new WeakMap();

function offer(from, typed, options) {
    let labels = labelsOf.get(options);
    if (labels === undefined) {
        labels = new Set(options.map((option) => option.label));
        labelsOf.set(options, labels);
    }
    if (labels.has(typed)) return null;
    // The list is filtered as typing goes on, until a whole word is typed or the word ends.
    return { from, options, validFor: (text) => nameCharacters.test(text) && !labels.has(text) };
}

function completeContent(context) {
    const type = formType();
    if (type === 'ШАБЛОН') return null;
    const line = context.state.doc.lineAt(context.pos);
    const column = context.pos - line.from;
    const reference = referenceAt(line.text, column, type, true);
    if (reference !== null) {
        return offer(line.from + reference.from, line.text.slice(reference.from, column), namesFor(reference.kind));
    }
    const before = line.text.slice(0, column);
    const words = before.trimStart().split(/\s+/);
    const typed = /[\p{L}\p{N}_]*$/u.exec(before)[0];
    if (!context.explicit && typed === '') return null;
    const from = context.pos - typed.length;
    if (words.length === 1 && !before.trimStart().startsWith('#')) return offer(from, typed, keywordOptions);
    if (words.length === 3 && typedElements.has(words[0])) return offer(from, typed, typeOptions);
    return null;
}

// Opens the object that the reference at `offset` names; false where there is none to open.
function followReference(state, offset) {
    const line = state.doc.lineAt(offset);
    const reference = referenceAt(line.text, offset - line.from, formType(), false);
    if (reference === null) return false;
    const target = line.text.slice(reference.from, reference.to);
    ensureChecked();
    const found = referencedBlocks(reference.kind, target);
    if (found.length === 0) return isSystemObject(target);
    openBlock(found[0].id);
    return true;
}

setCompletionSource(completeContent);
setReferenceFollower(followReference);
