// The code editor in the page's dark theme: its field, gutters, caret and selection, the marks of
// an opener and its closer, the search panel, the completion list and the problems' tooltips.
import { EditorView } from '@codemirror/view';

const codeFont = "Consolas, 'Courier New', monospace";

export const codeTheme = EditorView.theme({
    '&': {
        backgroundColor: '#1e1e1e',
        color: '#d4d4d4',
        border: '1px solid var(--border-color)',
        borderRadius: '4px',
        fontSize: '14px',
    },
    '&.cm-focused': { outline: 'none', borderColor: 'var(--accent-color)' },
    '.cm-scroller': { fontFamily: codeFont, lineHeight: '1.45' },
    '.cm-content': { caretColor: '#aeafad', padding: '6px 0' },
    '.cm-cursor, .cm-dropCursor': { borderLeftColor: '#aeafad', borderLeftWidth: '2px' },
    '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection':
        { backgroundColor: '#264f78' },
    '.cm-gutters': { backgroundColor: '#1e1e1e', color: '#858585', border: 'none', borderRadius: '4px 0 0 4px' },
    '.cm-activeLine': { backgroundColor: '#2a2d2e80' },
    '.cm-activeLineGutter': { backgroundColor: '#2a2d2e', color: '#c6c6c6' },
    '.cm-foldPlaceholder': { backgroundColor: '#3e3e42', border: 'none', color: '#d4d4d4', padding: '0 6px' },
    '.cm-foldGutter span': { color: '#c5c5c5', cursor: 'pointer' },
    '.cm-selectionMatch': { backgroundColor: '#3a3d41' },
    '.cm-searchMatch': { backgroundColor: '#613214', outline: '1px solid #9e6a03' },
    '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: '#515c6a' },
    '.cm-zolm-match': { backgroundColor: '#0e639c66', outline: '1px solid #569cd6', borderRadius: '2px' },
    '.cm-zolm-nomatch': { backgroundColor: '#d9534f55', outline: '1px solid #d9534f', borderRadius: '2px' },
    '.cm-specialChar': { color: '#f48771' },
    '.cm-panels': { backgroundColor: '#252526', color: '#d4d4d4' },
    '.cm-panels.cm-panels-top': { borderBottom: '1px solid var(--border-color)' },
    '.cm-panels.cm-panels-bottom': { borderTop: '1px solid var(--border-color)' },
    '.cm-panel.cm-search': { fontFamily: 'inherit', padding: '6px 28px 6px 8px' },
    '.cm-panel.cm-search input, .cm-panel.cm-search button, .cm-panel.cm-search label': { fontSize: '13px' },
    '.cm-textfield': { backgroundColor: '#1e1e1e', color: '#d4d4d4', border: '1px solid var(--border-color)',
                       borderRadius: '3px', padding: '3px 6px' },
    '.cm-textfield:focus': { outline: 'none', borderColor: 'var(--accent-color)' },
    '.cm-button': { backgroundImage: 'none', backgroundColor: '#333', color: '#fff', border: 'none',
                    borderRadius: '3px', padding: '3px 10px', fontWeight: 'normal' },
    '.cm-panel button[name=close]': { color: '#d4d4d4', fontSize: '18px' },
    '.cm-tooltip': { backgroundColor: '#252526', color: '#d4d4d4', border: '1px solid #454545' },
    '.cm-tooltip-autocomplete > ul': { fontFamily: codeFont, maxHeight: '16em' },
    '.cm-tooltip-autocomplete > ul > li[aria-selected]': { backgroundColor: '#04395e', color: '#fff' },
    '.cm-completionDetail': { color: '#4ec9b0', marginLeft: '1.5em', fontStyle: 'normal' },
    '.cm-completionMatchedText': { textDecoration: 'none', color: '#18a3ff', fontWeight: 'bold' },
    '.cm-diagnostic': { fontFamily: 'inherit', whiteSpace: 'pre-wrap', maxWidth: '60ch' },
    '.cm-diagnostic-error': { borderLeftColor: '#f14c4c' },
    '.cm-lintRange-error': {
        backgroundImage: 'none',
        textDecoration: 'underline wavy #f14c4c',
        textDecorationSkipInk: 'none',
        textUnderlineOffset: '3px',
    },
}, { dark: true });
