// The code editor's library: CodeMirror, the language's colouring and the page's theme for it. It is
// bundled as a script of its own, which the page holds as text and runs only when the editor is
// first needed or at the first pause after the start-up (code-kit-script.js): the page's start-up
// reads and runs none of it. It holds no state of the page: content-field.js makes the editor.
export { autocompletion, closeCompletion, completionKeymap } from '@codemirror/autocomplete';
export { defaultKeymap, history, historyKeymap, indentWithTab, isolateHistory } from '@codemirror/commands';
export { foldGutter, foldKeymap, indentOnInput, indentUnit } from '@codemirror/language';
export { lintGutter, setDiagnostics } from '@codemirror/lint';
export { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
export { Compartment, EditorSelection, EditorState, Transaction } from '@codemirror/state';
export { EditorView, drawSelection, highlightActiveLine, highlightActiveLineGutter, highlightSpecialChars, keymap,
    lineNumbers } from '@codemirror/view';

export { editedLine, indentColumns, languageOf } from './code-language.js';
export { codeTheme } from './code-theme.js';
