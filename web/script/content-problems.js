// The problems of the open block shown on their lines in the content editor, with the texts of the
// check panel: its structure problems at every edit, its references to objects that do not exist
// after a short pause in typing (and when the checks of the configuration change). A construct
// left open is shown where its body ends by the indentation of the lines, the line a person
// would fix, rather than at the opener of the outermost construct that the count names.
import { checkIndex, findOpenBlock, referenceResolves } from './checks-index.js';
import { onChecksChanged, onFormChecked } from './checks-run.js';
import { referencesOf } from './checks-scan.js';
import { openBodyByIndentation } from './code-structure.js';
import { contentText, showContentProblems } from './content-field.js';
import { laterWork } from './dom.js';
import { formType, onFormEdit } from './form.js';
import { closerOfType } from './language.js';
import { referenceChecked, referenceForms } from './reference-forms.js';

const referencePause = 300;

function structureProblemsOnLines(problems) {
    const shown = [];
    for (const problem of problems) {
        if (problem.where !== 'content' || problem.line === null) continue;
        if (!problem.unclosed) {
            shown.push({ line: problem.line, message: problem.reason });
            continue;
        }
        const body = openBodyByIndentation(contentText().split('\n'));
        if (body === null) {
            shown.push({ line: problem.line, message: problem.reason });
            continue;
        }
        shown.push({ line: body.bodyEnd, message: problem.reason + '\nПо отступам тело ' + body.word + ' (строка ' +
            body.opener + ') кончается здесь: ' + closerOfType(body.word) + ' нужен после этой строки.' });
    }
    return shown;
}

// The references of the text shown that name no object, each on its name.
function referenceProblemsOnLines() {
    if (!checkIndex.ran || findOpenBlock() === undefined) return [];
    const text = contentText();
    const found = referencesOf(text, formType());
    const shown = [];
    let line = 1;
    let lineStart = 0;
    for (let at = 0; at < found.length; at += 4) {
        const [kind, start, from, to] = found.slice(at, at + 4);
        const target = text.slice(from, to);
        if (!referenceChecked(kind) || referenceResolves(kind, target)) continue;
        for (let next = text.indexOf('\n', lineStart); next >= 0 && next < start; next = text.indexOf('\n', lineStart)) {
            line++;
            lineStart = next + 1;
        }
        shown.push({ line, from: from - start, to: to - start, message: referenceForms[kind].missing + ' «' + target + '»' });
    }
    return shown;
}

// The reference problems are read after a pause in typing, or after the frame that shows an
// opened block's text.
const referenceCheck = laterWork(() => showContentProblems('references', referenceProblemsOnLines()));

onFormChecked((problems) => showContentProblems('structure', structureProblemsOnLines(problems)));
onFormEdit((field) => {
    if (field !== 'content') return;
    referenceCheck.afterPause(referencePause);
});
// An opened block's references are read right after the frame that shows its text.
onChecksChanged((what) => {
    if (what.views) referenceCheck.now();
    else if (what.opened) referenceCheck.afterFrame();
});
