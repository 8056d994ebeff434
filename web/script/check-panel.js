// The sidebar's check strip and the "Проверка конфигурации" panel: how many blocks have structure
// problems, and the list of what the checks found (structure problems, references to objects that
// do not exist, objects of one type sharing a name); a click on an entry opens its object at its
// line. Long sections show their first entries and more on request.
import { blockCaption } from './captions.js';
import { blocksNamed, blocksWithProblems, checkIndex, currentProblems, findOpenBlock, inListOrder, referenceResolves }
    from './checks-index.js';
import { ensureChecked, onChecksChanged } from './checks-run.js';
import { lineAtOffset } from './checks-scan.js';
import { blockCheck, referenceKindAt, referenceLineStartAt, referenceTargetAt } from './checks-store.js';
import { describeBlockProblem } from './checks-structure.js';
import { clickOnEnter, element } from './dom.js';
import { openBlockAtLine } from './editor.js';
import { asHtmlText } from './markup.js';
import { referenceChecked, referenceForms } from './reference-forms.js';
import { openBlockId } from './store.js';

const checkSectionStep = 100;
const checkSections = {
    structure: { title: 'Ошибки структуры', limit: checkSectionStep },
    dangling: { title: 'Ссылки на несуществующие объекты', limit: checkSectionStep },
    duplicates: { title: 'Объекты одного типа с одинаковым именем', limit: checkSectionStep },
};
// The entries drawn, for the clicks: [{ block, line }].
let checkPanelEntries = [];

function checkPanelOpen() {
    return !element('check-panel').classList.contains('hidden');
}

function refreshCheckSummary() {
    element('check-strip').classList.toggle('hidden', !checkIndex.structureRan);
    const withProblems = blocksWithProblems();
    const structure = element('structure-summary');
    structure.textContent = withProblems > 0 ? '⚠ Блоков с ошибками структуры: ' + withProblems : '✓ Ошибок структуры нет';
    structure.classList.toggle('has-problems', withProblems > 0);
    const total = withProblems + checkIndex.danglingReferences + checkIndex.duplicateBlocks;
    const summary = element('check-summary');
    summary.textContent = '🔍 Проверка конфигурации: ' +
        (!checkIndex.ran ? '…' : total > 0 ? 'замечаний ' + total : 'замечаний нет');
    summary.classList.toggle('has-problems', total > 0);
}

// The entries of one section, in list order, up to `limit`.
function structureEntries(limit) {
    const some = new Set(checkIndex.problemSet);
    const live = checkIndex.live;
    const open = live !== null && live.id === openBlockId ? findOpenBlock() : undefined;
    if (open !== undefined) {
        if (live.problems.length > 0) some.add(open);
        else some.delete(open);
    }
    return inListOrder(some, limit).map((block) => {
        const problem = currentProblems(block)[0];
        return { block, line: problem.line, where: blockCaption(block), what: problem.reason,
                 tip: describeBlockProblem(block, problem) };
    });
}

function danglingEntries(limit) {
    const entries = [];
    const dangles = (block) => {
        const info = blockCheck(block);
        return info !== undefined && info.dangling > 0;
    };
    for (const block of inListOrder(checkIndex.danglingSet, limit, dangles)) {
        const info = blockCheck(block);
        for (let at = info.refFrom; at < info.refTo && entries.length < limit; at++) {
            const kind = referenceKindAt(at);
            const target = referenceTargetAt(info, at);
            if (!referenceChecked(kind) || referenceResolves(kind, target)) continue;
            entries.push({ block, line: lineAtOffset(info.content, referenceLineStartAt(at)), where: blockCaption(block),
                           what: referenceForms[kind].missing + ' «' + target + '»' });
        }
    }
    return entries;
}

function duplicateEntries(limit) {
    const some = [];
    for (const name of checkIndex.duplicateNames) {
        const list = blocksNamed(name);
        for (const block of list) {
            const type = blockCheck(block).type;
            if (list.filter((each) => blockCheck(each).type === type).length > 1) some.push(block);
        }
    }
    return inListOrder(some, limit).map((block) => {
        const info = blockCheck(block);
        const sameType = blocksNamed(info.nameKey).filter((each) => blockCheck(each).type === info.type);
        return { block, line: null, where: blockCaption(block),
                 what: 'то же имя у ' + sameType.length + ' объектов типа ' + info.type };
    });
}

function checkSectionHtml(key, total, entries) {
    const section = checkSections[key];
    let html = '<div class="check-section" data-section="' + key + '"><div class="check-section-title">' +
        section.title + ' (' + total + ')</div>';
    for (const entry of entries) {
        html += '<div class="check-entry" role="button" tabindex="0" data-entry="' + checkPanelEntries.length + '"' +
            (entry.tip ? ' title="' + asHtmlText(entry.tip) + '"' : '') + '><div class="check-entry-where">' +
            asHtmlText(entry.where) + (entry.line === null ? '' : ' · строка ' + entry.line) +
            '</div><div class="check-entry-what">' + asHtmlText(entry.what) + '</div></div>';
        checkPanelEntries.push(entry);
    }
    if (total > entries.length) {
        html += '<button type="button" class="check-more" data-section="' + key + '">Показать ещё (' +
            (total - entries.length) + ')</button>';
    }
    return html + '</div>';
}

// The panel's markup as last drawn: most changes leave what it shows as it was, and then the
// panel is not drawn again.
let checkPanelDrawn = '';

function renderCheckPanel() {
    ensureChecked();
    checkPanelEntries = [];
    const html = '<div class="check-panel-title">Проверка конфигурации</div>' +
        checkSectionHtml('structure', blocksWithProblems(), structureEntries(checkSections.structure.limit)) +
        checkSectionHtml('dangling', checkIndex.danglingReferences, danglingEntries(checkSections.dangling.limit)) +
        checkSectionHtml('duplicates', checkIndex.duplicateBlocks, duplicateEntries(checkSections.duplicates.limit));
    if (html === checkPanelDrawn) return;
    checkPanelDrawn = html;
    // The panel keeps its scroll position (reading it here would force the page's layout).
    element('check-panel').innerHTML = html;
}

function toggleCheckPanel() {
    const panel = element('check-panel');
    if (checkPanelOpen()) {
        panel.classList.add('hidden');
        return;
    }
    panel.classList.remove('hidden');
    renderCheckPanel();
}

// Shows the panel with the structure problems at its top.
export function showStructureProblems() {
    element('check-panel').classList.remove('hidden');
    renderCheckPanel();
    element('check-panel').scrollTop = 0;
}

for (const id of ['structure-summary', 'check-summary']) {
    element(id).addEventListener('click', toggleCheckPanel);
    element(id).addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            toggleCheckPanel();
        }
    });
}

element('check-panel').addEventListener('click', (event) => {
    const more = event.target.closest('.check-more');
    if (more !== null) {
        checkSections[more.dataset.section].limit += checkSectionStep;
        renderCheckPanel();
        return;
    }
    const entry = event.target.closest('.check-entry');
    if (entry === null) return;
    const found = checkPanelEntries[Number(entry.dataset.entry)];
    if (found !== undefined) openBlockAtLine(found.block.id, found.line);
});

clickOnEnter('check-panel');

onChecksChanged((what) => {
    if (!what.views) return;
    refreshCheckSummary();
    if (checkPanelOpen()) renderCheckPanel();
});
