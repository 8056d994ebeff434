// The live preview: a window mock-up of the open block, composed from the form's fields when a
// block opens and after edits of its name or content, and patched where it changed.
import { contentText } from './content-field.js';
import { element, laterWork } from './dom.js';
import { formName, formType, onFormEdit } from './form.js';
import { asHtmlText, withoutQuotes } from './markup.js';
import { probed } from './probe.js';
import { entryReferences } from './reference-forms.js';
import { choiceTypeHtml, linkedTextHtml } from './ref-links.js';
import { openBlockId, subscribe } from './store.js';
import { parseStructure } from './structure.js';

const previewInputSigns = { ПОЛЕ: '📝', ПАРАМЕТР: '📝', ИЗМЕРЕНИЕ: '🔑', РЕСУРС: '💰', СУБКОНТО: '📂', СЧЕТ: '🧾' };
const previewSpecialTypes = {
    БУЛЕВО: ['☑️', 'Да / Нет'],
    ДАТАВРЕМЯ: ['📅', 'ДД.ММ.ГГГГ ЧЧ:ММ'],
    ФАЙЛ: ['📎', 'Загрузить файл...'],
};
const previewUserSigns = { ПАРОЛЬ: '🔑', ПОЛНОЕ_ИМЯ: '👤', ЭЛЕКТРОННАЯ_ПОЧТА: '📧', ТЕЛЕФОН: '📱', РОЛЬ: '🛡' };

function previewInputRow(entry, spans) {
    const type = entry.type;
    let sign = previewInputSigns[entry.kind];
    let shown = asHtmlText(type);
    if (type.startsWith('ВЫБОР')) {
        sign = '🔗';
        shown = 'Выбрать ' + choiceTypeHtml(type, spans.type) + ' ▾';
    } else if (Object.hasOwn(previewSpecialTypes, type)) {
        sign = previewSpecialTypes[type][0];
        shown = asHtmlText(previewSpecialTypes[type][1]);
    }
    return '<div class="pv-row"><div class="pv-label">' + asHtmlText(entry.name) + '</div><div class="pv-input">' +
        '<span class="pv-sign">' + sign + '</span><span class="pv-shown">' + shown + '</span></div></div>';
}

function previewUserRow(entry, spans) {
    const shown = entry.kind === 'ПАРОЛЬ'
        ? '<span class="pv-shown pv-secret">••••••••</span>'
        : '<span class="pv-shown">' + linkedTextHtml(entry.name, spans.name, 0, withoutQuotes) + '</span>';
    return '<div class="pv-row"><div class="pv-label">' + entry.kind + '</div><div class="pv-input pv-user">' +
        '<span class="pv-sign">' + previewUserSigns[entry.kind] + '</span>' + shown + '</div></div>';
}

// A button of the mock-up; the object that it opens or the command that it runs is a link.
function previewButton(entry, spans) {
    const caption = withoutQuotes(entry.name);
    const lower = caption.toLowerCase();
    const style = lower.includes('записать') || lower.includes('провести') ? 'primary'
        : lower.includes('отмена') || lower.includes('удалить') ? 'danger' : 'plain';
    return '<button type="button" class="pv-button pv-button-' + style + '">' +
        linkedTextHtml(entry.name, spans.name, 0, withoutQuotes) + '</button>';
}

function metaItemHtml(style, sign, signTip, parts) {
    return '<div class="pv-meta ' + style + '"><span class="pv-sign"' + (signTip ? ' title="' + signTip + '"' : '') +
        '>' + sign + '</span>' + parts + '</div>';
}

function previewMetaItem(entry, spans) {
    const name = asHtmlText(entry.name);
    const nameAndType = '<span>' + linkedTextHtml(entry.name, spans.name) + asHtmlText(' ' + entry.type) + '</span>';
    switch (entry.kind) {
    case 'ДВИЖЕНИЕ': {
        const detail = '<span class="pv-mono"><b>' + linkedTextHtml(entry.name, spans.name) + '</b>' +
            asHtmlText(' ' + entry.type) + '</span>';
        if (entry.type.startsWith('ДЕБЕТ')) return metaItemHtml('pv-meta-debit', '🧾', 'Бухгалтерская проводка', detail);
        const first = entry.type.split(' ')[0];
        const sign = first === 'ПРИХОД' ? '➕' : first === 'РАСХОД' ? '➖' : '🔄';
        return metaItemHtml('pv-meta-movement', sign, 'Движение по регистру', detail);
    }
    case 'ДОСТУП':
    case 'ОГРАНИЧЕНИЕ_ДОСТУПА':
        return metaItemHtml('pv-meta-access', '🛡', '', '<b>' + entry.kind + ':</b>' + nameAndType);
    case 'API_ЭНДПОИНТ':
        return metaItemHtml('pv-meta-api', '🌐', '', '<b>ЭНДПОИНТ:</b><span class="pv-mono">' + name + '</span>');
    case 'КРОН':
        return metaItemHtml('pv-meta-cron', '🕒', '', '<b>РАСПИСАНИЕ (CRON):</b><span class="pv-mono">' + name + '</span>');
    case 'ВВОД_НА_ОСНОВАНИИ':
        return metaItemHtml('pv-meta-basis', '📥', '', '<b>ВВОД НА ОСНОВАНИИ:</b>' + nameAndType);
    case 'МЕТОД':
        return metaItemHtml('pv-meta-api pv-meta-detail', '↳', '', '<b>МЕТОД:</b><span class="pv-mono">' + name + '</span>');
    case 'ОБЪЕКТ':
        return metaItemHtml('pv-meta-api pv-meta-detail', '↳', '', '<b>ОБЪЕКТ:</b><span>' +
            linkedTextHtml(entry.name, spans.name) + '</span>');
    case 'ВЫЗВАТЬ':
        return metaItemHtml('pv-meta-cron', '▶', '', '<b>ВЫЗВАТЬ:</b><span>' + linkedTextHtml(entry.name, spans.name) +
            '</span>');
    default: { // ЗАПРОС: the rest of its line, without the quotes around it
        let query = entry.name;
        if (query.startsWith('"')) query = query.slice(1);
        if (query.endsWith('"')) query = query.slice(0, -1);
        return '<div class="pv-query"><div class="pv-query-heading">📊 SQL Выборка (Основа отчета):</div>' +
            '<div class="pv-query-text">' + asHtmlText(query) + '</div></div>';
    }
    }
}

function previewCodePanel(code) {
    return '<div class="pv-code-panel"><div class="pv-panel-heading">💻 ПРОГРАММНЫЙ КОД:</div>' +
        '<div class="pv-code">' + asHtmlText(code) + '</div></div>';
}

// An onload="window.print()" would open the print dialog at every refresh while the template
// is being edited; other calls of the print function stay.
const printOnLoad = /onload\s*=\s*["']window\.print\(\)["']/gi;

// The frame renders the template with its own styles and scripts, but sandboxed without the
// configurator's origin: a script in a print form must not reach the editor or its service.
// The attribute value is escaped, so the frame receives the cleaned template unchanged.
let printFrameSerial = 0;

function previewPrintPanel(template) {
    // The serial number makes every refresh a new frame that loads the template anew.
    return '<div class="pv-print-panel" data-refresh="' + (++printFrameSerial) + '">' +
        '<div class="pv-panel-heading">📄 ПРЕДПРОСМОТР ПЕЧАТНОЙ ФОРМЫ:</div>' +
        '<div class="pv-print-holder"><iframe class="pv-print-frame" sandbox="allow-scripts" srcdoc="' +
        asHtmlText(template.replace(printOnLoad, '')) + '"></iframe></div></div>';
}

function previewTableStart(entry) {
    return '<div class="pv-table-part"><h4 class="pv-table-heading"><span>🗂</span><span>Табличная часть: ' +
        asHtmlText(entry.name) + '</span></h4><table class="pv-table"><thead><tr>';
}

function previewColumn(entry, spans) {
    return '<th>' + asHtmlText(entry.name) + '<div class="pv-column-type">' + linkedTextHtml(entry.type, spans.type) +
        '</div></th>';
}

// Ten columns, whatever the number of header cells.
const previewTableEnd = '</tr></thead><tbody><tr><td class="pv-table-placeholder" colspan="10">' +
    '(Данные табличной части)</td></tr></tbody></table></div>';

// The mock-up is composed as a tree of preview nodes: a node is either the markup of one element,
// or a box: one element (open and close markup) whose children are nodes.
function previewBox(open, close, children = []) {
    return { open, close, children };
}

function previewNodeHtml(node) {
    return typeof node === 'string' ? node : node.open + node.children.map(previewNodeHtml).join('') + node.close;
}

// The composition of one refresh: a box for the window with the title bar and the body.
function composePreview(type, name, content) {
    const isMenu = type === 'МЕНЮ';
    const body = previewBox('<div class="pv-body">', '</div>');
    const frame = previewBox('<div class="pv-window">', '</div>', [
        '<div class="pv-titlebar"><span class="pv-dot pv-dot-close"></span><span class="pv-dot pv-dot-min"></span>' +
            '<span class="pv-dot pv-dot-max"></span><span class="pv-title">' +
            asHtmlText(type + ': ' + (name === '' ? 'Без Имени' : name)) + '</span></div>',
        body,
    ]);
    const groups = [body]; // the body and the open group boxes, the innermost last
    let here = body.children;
    let table = null; // the open table part: where it stands and its markup so far
    let hasButtons = false;
    const buttons = [];
    const metaItems = [];
    const closeTable = () => {
        table.place[table.index] = table.html + previewTableEnd;
        table = null;
    };

    for (const entry of parseStructure(content, type)) {
        if (table !== null && entry.kind !== 'КОЛОНКА') closeTable();
        const spans = entryReferences(entry, type);
        switch (entry.kind) {
        case 'ТАБЛИЧНАЯЧАСТЬ':
            table = { place: here, index: here.length, html: previewTableStart(entry) };
            here.push('');
            break;
        case 'КОЛОНКА':
            if (table !== null) table.html += previewColumn(entry, spans);
            break;
        case 'ПОЛЕ': case 'ИЗМЕРЕНИЕ': case 'РЕСУРС': case 'ПАРАМЕТР': case 'СУБКОНТО': case 'СЧЕТ':
            here.push(previewInputRow(entry, spans));
            break;
        case 'ПАРОЛЬ': case 'ПОЛНОЕ_ИМЯ': case 'ЭЛЕКТРОННАЯ_ПОЧТА': case 'ТЕЛЕФОН': case 'РОЛЬ':
            here.push(previewUserRow(entry, spans));
            break;
        case 'КНОПКА':
            hasButtons = true;
            (isMenu ? here : buttons).push(previewButton(entry, spans));
            break;
        case 'ДВИЖЕНИЕ': case 'ДОСТУП': case 'ОГРАНИЧЕНИЕ_ДОСТУПА': case 'ЗАПРОС': case 'API_ЭНДПОИНТ':
        case 'КРОН': case 'ВВОД_НА_ОСНОВАНИИ':
            metaItems.push(previewMetaItem(entry, spans));
            break;
        case 'CODE':
            here.push(previewCodePanel(entry.type));
            break;
        case 'HTML':
            here.push(previewPrintPanel(entry.type));
            break;
        case 'ГРУППА': {
            const box = previewBox('<div class="pv-group">', '</div>',
                                   ['<h4 class="pv-group-heading">📁 ' + asHtmlText(withoutQuotes(entry.name)) + '</h4>']);
            here.push(box);
            groups.push(box);
            here = box.children;
            break;
        }
        case 'КОНЕЦ_ГРУППЫ':
            // A КОНЕЦ that ends a table part or a logic section has no box to close.
            if (groups.length > 1) {
                groups.pop();
                here = groups[groups.length - 1].children;
            }
            break;
        case 'МЕТОД': case 'ОБЪЕКТ':
            // An endpoint's method and object, under it; elsewhere they are no element.
            if (type === 'API') metaItems.push(previewMetaItem(entry, spans));
            break;
        case 'ВЫЗВАТЬ':
            // The procedure a schedule runs; in logic a call is a line of code.
            if (type === 'РАСПИСАНИЕ') metaItems.push(previewMetaItem(entry, spans));
            break;
        default:
            break;
        }
    }

    if (table !== null) closeTable();
    if (metaItems.length > 0) here.push(previewBox('<div class="pv-meta-panel">', '</div>', metaItems));
    if (hasButtons) here.push(previewBox('<div class="pv-footer">', '</div>', buttons));
    return frame;
}

// Makes the children of `parent`, drawn from the nodes `before`, show the nodes `after`. Only the
// changed run between the common start and the common end is drawn anew: typing changes one
// element or two, and a refresh then costs little to draw and to lay out.
function patchPreviewChildren(parent, before, after) {
    const elements = parent.children;
    const same = (old, now, node) => {
        if (typeof old === 'string' || typeof now === 'string') return old === now;
        if (old.open !== now.open || old.close !== now.close) return false;
        patchPreviewChildren(node, old.children, now.children);
        return true;
    };
    let start = 0;
    while (start < before.length && start < after.length && same(before[start], after[start], elements[start])) start++;
    let oldEnd = before.length;
    let newEnd = after.length;
    while (oldEnd > start && newEnd > start && same(before[oldEnd - 1], after[newEnd - 1], elements[oldEnd - 1])) {
        oldEnd--;
        newEnd--;
    }
    for (let index = oldEnd - 1; index >= start; index--) elements[index].remove();
    if (newEnd > start) {
        const html = after.slice(start, newEnd).map(previewNodeHtml).join('');
        if (start < elements.length) elements[start].insertAdjacentHTML('beforebegin', html);
        else parent.insertAdjacentHTML('beforeend', html);
    }
}

// What the preview shows now: the composed window and its element in preview-content.
let previewShown = null;

const updatePreviewLive = probed('updatePreviewLive', function updatePreviewLive() {
    const frame = composePreview(formType(), formName(), contentText());
    const target = element('preview-content');
    if (previewShown !== null && target.children.length === 1 && target.firstElementChild === previewShown.element) {
        patchPreviewChildren(previewShown.element, previewShown.frame.children, frame.children);
    } else {
        target.innerHTML = previewNodeHtml(frame);
    }
    previewShown = { frame, element: target.firstElementChild };
});

// Typing in the content refreshes the preview after a short pause, so that a keystroke in a long
// content costs no composing; an opened block's preview is drawn right after the frame that shows
// its text, which a long content would otherwise delay. The preview is marked busy (aria-busy)
// until then. A new name and an inserted element show at once.
const contentPause = 150;
const refresh = laterWork(() => {
    element('preview-content').removeAttribute('aria-busy');
    updatePreviewLive();
});

function refreshAfterPause() {
    element('preview-content').setAttribute('aria-busy', 'true');
    refresh.afterPause(contentPause);
}

function refreshAfterFrame() {
    element('preview-content').setAttribute('aria-busy', 'true');
    refresh.afterFrame();
}

subscribe((change) => {
    if (change.kind === 'opened' && openBlockId !== null) refreshAfterFrame();
});
onFormEdit((field, how) => {
    if (field === 'comments') return;
    if (field === 'content' && how !== 'inserted') refreshAfterPause();
    else refresh.now();
});
