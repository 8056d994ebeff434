// The structure problems of the open block, listed under the content field while it is edited:
// each entry names its line, and a click puts the caret on that line.
import { onFormChecked } from './checks-run.js';
import { putCaretOnLine } from './content-field.js';
import { clickOnEnter, element } from './dom.js';
import { focusCommentsField, focusNameField } from './form.js';
import { asHtmlText } from './markup.js';

const fieldProblemsShown = 8;
let fieldProblemsDrawn = '';

function fieldProblemText(problem) {
    if (problem.where === 'header') return 'Заголовок: ' + problem.reason;
    if (problem.where === 'comments') return 'Комментарии: ' + problem.reason;
    return problem.line === null ? problem.reason : 'Строка ' + problem.line + ': ' + problem.reason;
}

function showFieldProblems(problems) {
    const list = element('content-problems');
    let html = '';
    if (problems.length > 0) {
        html = '<div class="problems-title" title="Блок не загрузился бы из файла таким, как написан">' +
            '⚠ Ошибки структуры — экспорт невозможен, пока они есть:</div><ul class="problems-list">';
        for (const problem of problems.slice(0, fieldProblemsShown)) {
            html += '<li class="field-problem" role="button" tabindex="0"' +
                (problem.line === null ? '' : ' data-line="' + problem.line + '"') +
                ' data-where="' + problem.where + '">' + asHtmlText(fieldProblemText(problem)) + '</li>';
        }
        if (problems.length > fieldProblemsShown) {
            html += '<li class="field-problem-more">…и ещё ' + (problems.length - fieldProblemsShown) + '</li>';
        }
        html += '</ul>';
    }
    // Typing changes the list rarely: it is drawn again only when its text changes.
    if (html === fieldProblemsDrawn) return;
    fieldProblemsDrawn = html;
    list.innerHTML = html;
    list.classList.toggle('hidden', html === '');
}

onFormChecked(showFieldProblems);

element('content-problems').addEventListener('click', (event) => {
    const entry = event.target.closest('.field-problem');
    if (entry === null) return;
    if (entry.dataset.line !== undefined) putCaretOnLine(Number(entry.dataset.line));
    else if (entry.dataset.where === 'comments') focusCommentsField();
    else focusNameField();
});
clickOnEnter('content-problems');
