// The content field of the editor form: a code editor (CodeMirror) behind the small surface that
// the rest of the page uses: its text, a listener for edits, a ready-made piece inserted below the
// caret, a stored text's range selected, the caret put on a line, problems shown on their lines,
// and the hooks through which completion and following a reference come in.
//
// Each block keeps its own editor state (text, undo history, selection, folds) and its scroll
// position while other blocks are opened, as long as its text is still the one the block holds.
import { indentationAfter } from './code-structure.js';
import { codeKit, prepareCodeKit } from './code-kit-script.js';
import { element } from './dom.js';
import { trimWhiteSpace } from './language.js';
import { expose } from './probe.js';
import { subscribe } from './store.js';

const editListeners = [];
let inserting = false;
let completionSource = null;
let referenceFollower = null;

// The words of the editor's own controls (search panel, folding, problems), in the page's language.
const phrases = {
    'Find': 'Найти', 'Replace': 'Заменить', 'next': 'далее', 'previous': 'назад', 'all': 'все',
    'match case': 'учитывать регистр', 'regexp': 'рег. выражение', 'by word': 'слово целиком',
    'replace': 'заменить', 'replace all': 'заменить все', 'close': 'закрыть',
    'current match': 'текущее совпадение', 'on line': 'в строке', 'replaced match on line $': 'заменено в строке $',
    'replaced $ matches': 'заменено совпадений: $', 'Go to line': 'Перейти к строке', 'go': 'перейти',
    'Folded lines': 'Свёрнутые строки', 'Unfolded lines': 'Развёрнутые строки', 'to': 'до',
    'folded code': 'свёрнутый код', 'unfold': 'развернуть', 'Fold line': 'Свернуть', 'Unfold line': 'Развернуть',
    'Diagnostics': 'Проблемы', 'No diagnostics': 'Проблем нет', 'Completions': 'Варианты',
    'Control character': 'Управляющий символ', 'Selection deleted': 'Выделенное удалено',
};

let wrapLines = false;

// What the editor is made of, once the library has run: the extensions every block's state
// shares, and the compartment that switches the wrapping of long lines.
let parts = null;

function editorParts() {
    if (parts === null) parts = makeEditorParts(codeKit());
    return parts;
}

function wrapExtension() {
    return wrapLines ? codeKit().EditorView.lineWrapping : [];
}

function makeEditorParts(cm) {
    const { EditorState, EditorView } = cm;
    const shared = [
        cm.codeTheme,
        cm.lineNumbers(),
        cm.foldGutter(),
        cm.highlightActiveLineGutter(),
        cm.highlightSpecialChars(),
        cm.history(),
        cm.drawSelection(),
        cm.indentOnInput(),
        cm.highlightActiveLine(),
        cm.highlightSelectionMatches(),
        cm.search({ top: true }),
        cm.autocompletion({ override: [(context) => (completionSource === null ? null : completionSource(context))],
                            icons: false }),
        // The problems are set from outside (showContentProblems); the lint extension only draws them.
        cm.lintGutter(),
        cm.indentUnit.of(' '.repeat(cm.indentColumns)),
        EditorState.tabSize.of(cm.indentColumns),
        EditorState.phrases.of(phrases),
        EditorView.contentAttributes.of({ 'id': 'edit-content', 'aria-labelledby': 'edit-content-label',
                                          'spellcheck': 'false' }),
        cm.keymap.of([
            { key: 'F12', run: (view) => followReference(view, view.state.selection.main.head) },
            ...cm.completionKeymap, ...cm.searchKeymap, ...cm.historyKeymap, ...cm.foldKeymap, ...cm.defaultKeymap,
            cm.indentWithTab,
        ]),
        EditorView.domEventHandlers({
            mousedown(event, view) {
                if (!(event.ctrlKey || event.metaKey) || event.button !== 0) return false;
                const at = view.posAtCoords({ x: event.clientX, y: event.clientY });
                if (at === null || !followReference(view, at)) return false;
                event.preventDefault();
                return true;
            },
        }),
        EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            moveProblems(update.changes);
            tellEdited(inserting ? 'inserted' : 'typed', {
                previous: update.startState.doc, version: update.state.doc, lines: update.state.doc.lines,
                line: cm.editedLine(update.changes, update.startState.doc, update.state.doc),
            });
        }),
    ];
    return { shared, wrapping: new cm.Compartment() };
}

function followReference(view, at) {
    return referenceFollower !== null && referenceFollower(view.state, at);
}

function makeState(text, type) {
    const { shared, wrapping } = editorParts();
    return codeKit().EditorState.create({ doc: text,
                                          extensions: [shared, codeKit().languageOf(type), wrapping.of(wrapExtension())] });
}

// The editor is made when it is first needed (a block opened): making it costs some 30 ms that the
// page's start-up need not wait for.
let editor = null;

function editorView() {
    if (editor === null) {
        const { EditorView } = codeKit();
        editor = new EditorView({ state: makeState('', ''), parent: element('content-editor') });
    }
    return editor;
}

// The texts of the editor, kept per text as it is asked for several times after every edit.
const textOf = new WeakMap();

function textOfDoc(doc) {
    let text = textOf.get(doc);
    if (text === undefined) {
        text = doc.toString();
        textOf.set(doc, text);
    }
    return text;
}

// The text as the field shows it (line ends as LF).
export function contentText() {
    return editor === null ? '' : textOfDoc(editor.state.doc);
}

// A token of the text shown now: the same token while the text stays the same.
export function contentVersion() {
    return editor === null ? null : editor.state.doc;
}

// The editor states of blocks opened before: id -> { state, scroll, wrap, problems }, the most
// recent last.
const keptStates = new Map();
const statesKept = 100;
let shownId = null;

function keepShownState() {
    if (shownId === null) return;
    const view = editorView();
    keptStates.delete(shownId);
    keptStates.set(shownId, { state: view.state, scroll: view.scrollSnapshot(), wrap: wrapLines,
                              problems: new Map(problemGroups) });
    if (keptStates.size > statesKept) keptStates.delete(keptStates.keys().next().value);
}

// Shows the content of the block with this id and type (another block opened, or the same one
// again); the edit listeners are not told. The block's own state comes back, with its undo
// history and where it was scrolled to, while its text is the one the block kept.
export function showContent(id, text, type) {
    const wanted = text.replace(/\r\n?/g, '\n');
    if (id === shownId && contentText() === wanted) return;
    keepShownState();
    const kept = id === undefined ? undefined : keptStates.get(id);
    const restored = kept !== undefined && textOfDoc(kept.state.doc) === wanted;
    const view = editorView();
    if (restored) {
        view.setState(kept.state);
        if (kept.wrap !== wrapLines) view.dispatch({ effects: editorParts().wrapping.reconfigure(wrapExtension()) });
        view.dispatch({ effects: kept.scroll });
    } else {
        view.setState(makeState(wanted, type));
    }
    keptStates.delete(id);
    // The problems of the block shown before are gone; those of this one are set when its checks
    // run (a kept state shows those it had, moved with its edits, until then).
    problemGroups = restored ? kept.problems : new Map();
    shownId = id === undefined ? null : id;
}

// Puts `text` in place of the field's text as one edit that undo takes back (the edit listeners
// are told, as of a typed edit).
export function replaceContentText(text) {
    const wanted = text.replace(/\r\n?/g, '\n');
    if (contentText() === wanted) return;
    const view = editorView();
    const head = Math.min(view.state.selection.main.head, wanted.length);
    const { EditorSelection, isolateHistory } = codeKit();
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: wanted },
                    selection: EditorSelection.cursor(head), annotations: isolateHistory.of('full') });
}

// `listener(how, edit)` after every edit of the text: how is 'inserted' for a ready-made piece
// put in by insertBelowCaret, 'typed' for any other edit; edit is { previous, version (the
// tokens of the text before and after, as contentVersion gives them), lines (the count of lines
// now), line ({ before, after }: the texts of the one line changed, when the edit changed a
// single line and added or removed none; else null) }.
export function onContentEdit(listener) {
    editListeners.push(listener);
}

function tellEdited(how, edit) {
    for (const listener of editListeners) listener(how, edit);
}

// The source of completions: `source(context)` as CodeMirror's autocompletion asks it.
export function setCompletionSource(source) {
    completionSource = source;
}

// `follower(state, offset)` for a Ctrl+click or F12 at `offset`: gives whether it followed a
// reference there.
export function setReferenceFollower(follower) {
    referenceFollower = follower;
}

// The search panel takes what its fields hold when a key is released or a field changes: text put
// in without a key (pasted, composed by an input method) would be searched only at a second Enter.
element('content-editor').addEventListener('input', (event) => {
    if (event.target.matches('.cm-search .cm-textfield')) event.target.dispatchEvent(new Event('change'));
});

// Long lines scroll sideways; the button beside the label makes them wrap, and back.
element('content-wrap').addEventListener('click', (event) => {
    wrapLines = !wrapLines;
    event.currentTarget.setAttribute('aria-pressed', String(wrapLines));
    editorView().dispatch({ effects: editorParts().wrapping.reconfigure(wrapExtension()) });
});

// Inserts a ready-made piece { lines, selection: { line, from, to } } as lines of their own below
// the caret's line (in its place when that line is blank), indented like the lines around it, as
// one change that undo takes back at once; the part to change first is selected and the editor
// takes the focus.
export function insertBelowCaret(piece) {
    const view = editorView();
    const state = view.state;
    const line = state.doc.lineAt(state.selection.main.to);
    const blank = trimWhiteSpace(line.text) === '';
    let above = blank ? null : line.text;
    for (let number = line.number - 1; blank && number >= 1; number--) {
        const text = state.doc.line(number).text;
        if (trimWhiteSpace(text) !== '') {
            above = text;
            break;
        }
    }
    const { EditorSelection, Transaction, indentColumns, isolateHistory } = codeKit();
    const indentation = ' '.repeat(indentationAfter(above, piece.lines[0], indentColumns));
    const body = piece.lines.map((text) => indentation + text).join('\n');
    const last = line.number === state.doc.lines;
    const from = blank ? line.from : line.to;
    const insert = (blank ? '' : '\n') + body + (last ? '\n' : '');
    const start = from + (blank ? 0 : 1);
    let lineStart = start;
    for (let index = 0; index < piece.selection.line; index++) lineStart += indentation.length + piece.lines[index].length + 1;
    const offset = lineStart + indentation.length;
    inserting = true;
    try {
        view.dispatch({
            changes: { from, to: blank ? line.to : from, insert },
            selection: EditorSelection.single(offset + piece.selection.from, offset + piece.selection.to),
            scrollIntoView: true,
            annotations: [isolateHistory.of('full'), Transaction.userEvent.of('input.insert')],
        });
    } finally {
        inserting = false;
    }
    view.focus();
}

// The position in the editor of `offset` in a stored text, which the editor shows with each CR LF
// as one LF.
function positionOfStored(storedText, offset) {
    const before = (storedText || '').slice(0, offset).replace(/\r\n?/g, '\n');
    return Math.min(before.length, editorView().state.doc.length);
}

// The caret at the start of content line `line` of the stored text, the editor focused and the
// line scrolled into view.
export function putCaretOnLine(line) {
    const view = editorView();
    const doc = view.state.doc;
    const at = doc.line(Math.min(Math.max(1, line), doc.lines)).from;
    const { EditorSelection, EditorView } = codeKit();
    view.focus();
    view.dispatch({ selection: EditorSelection.cursor(at), effects: EditorView.scrollIntoView(at, { y: 'center' }) });
    element('content-editor').scrollIntoView({ block: 'nearest' });
}

// Selects `length` characters at `offset` of the stored text and scrolls the editor so that they
// are in sight; with `focus` the editor takes the focus as well.
export function selectStoredRange(storedText, offset, length, focus) {
    const from = positionOfStored(storedText, offset);
    const view = editorView();
    const to = Math.min(from + length, view.state.doc.length);
    const { EditorSelection, EditorView } = codeKit();
    if (focus) view.focus();
    view.dispatch({ selection: EditorSelection.single(from, to), effects: EditorView.scrollIntoView(from, { y: 'center' }) });
}

// Shows problems on their lines, a mark in the gutter and an underline with the message on hover.
// Problems come in groups (the structure, the references), each set anew on its own schedule:
// `problems` replace the group's, as [{ line (from 1), from, to (columns; without them the line's
// text), message }] of the text shown now. Until a group is set again, its problems move with
// the edits. The editor draws them anew only when a group's problems differ from those it shows
// (moved with the edits): the structure is checked at every keystroke, and drawing hundreds of
// problems again at each one would cost more than the keystroke itself.
let problemGroups = new Map();
let problemsChanged = false;
let problemsPending = false;

function sameDiagnostics(shown, wanted) {
    if (shown === undefined) return wanted.length === 0;
    if (shown.length !== wanted.length) return false;
    for (let index = 0; index < wanted.length; index++) {
        const a = shown[index];
        const b = wanted[index];
        if (a.from !== b.from || a.to !== b.to || a.message !== b.message) return false;
    }
    return true;
}

export function showContentProblems(group, problems) {
    // Before any block has been shown there are no lines to show problems on.
    if (editor === null) return;
    const doc = editor.state.doc;
    const diagnostics = [];
    for (const problem of problems) {
        if (!Number.isInteger(problem.line) || problem.line < 1 || problem.line > doc.lines) continue;
        const line = doc.line(problem.line);
        const indentation = line.text.length - line.text.trimStart().length;
        const from = line.from + Math.min(problem.from ?? indentation, line.length);
        const to = problem.to === undefined ? line.to : line.from + Math.min(problem.to, line.length);
        diagnostics.push({ from, to: Math.max(to, from), severity: 'error', message: problem.message });
    }
    if (sameDiagnostics(problemGroups.get(group), diagnostics)) return;
    problemGroups.set(group, diagnostics);
    problemsChanged = true;
    if (!problemsPending) {
        problemsPending = true;
        // Set in a change of its own, after the edit that led to them has been handled.
        queueMicrotask(setProblems);
    }
}

function moveProblems(changes) {
    for (const diagnostics of problemGroups.values()) {
        for (const diagnostic of diagnostics) {
            diagnostic.from = changes.mapPos(diagnostic.from, 1);
            diagnostic.to = Math.max(diagnostic.from, changes.mapPos(diagnostic.to, -1));
        }
    }
}

function setProblems() {
    problemsPending = false;
    if (!problemsChanged) return;
    problemsChanged = false;
    const diagnostics = [...problemGroups.values()].flat().sort((a, b) => a.from - b.from);
    const view = editorView();
    view.dispatch(codeKit().setDiagnostics(view.state, diagnostics));
}

// Closes the completion list (the block is left).
export function closeContentCompletion() {
    if (editor !== null) codeKit().closeCompletion(editor);
}

// Blocks gone from the list, or a new list, leave no state behind. Once the texts of a list are in,
// the editor's library is made ready at the next pause, so that the first block opened does not
// wait for it.
subscribe((change) => {
    if (change.kind === 'replaced' || change.kind === 'contents') prepareCodeKit();
    if (change.kind === 'replaced' || change.kind === 'outlined') {
        keptStates.clear();
        shownId = null;
    } else if (change.kind === 'changed') {
        for (const block of change.removed) {
            keptStates.delete(block.id);
            if (block.id === shownId) shownId = null;
        }
    }
});

// What the tests and the benchmark read of the editor, where the page shows it only as drawn text.
expose({
    contentEditor: {
        text: contentText,
        selection: () => {
            const { from, to } = editorView().state.selection.main;
            return { from, to };
        },
        select(from, to = from) {
            editorView().dispatch({ selection: codeKit().EditorSelection.single(from, to), scrollIntoView: true });
        },
        line: () => {
            const { state } = editorView();
            return state.doc.lineAt(state.selection.main.head).number;
        },
        problems: () => [...problemGroups.values()].flat().map((problem) => ({ ...problem,
            line: editorView().state.doc.lineAt(problem.from).number })),
    },
});
