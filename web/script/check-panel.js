// The sidebar's check strip and the "Проверка конфигурации" panel: how many blocks have structure
// problems, and what the checks found (structure problems, references to objects that do not
// exist, objects of one type sharing a name) in groups (check-groups.js), each with its counts and
// opening to its places; a click on a place opens its object at its line. Long lists of groups and
// of places show their first entries and more on request. The panel can be narrowed to one kind of
// remark, made higher or lower (its top edge, by mouse or keyboard) and folded away; what it
// shows and how stays as it was while the page lives.
import { blockCaption } from './captions.js';
import { checkSectionKeys, duplicateGroups, groupShown, groupTitle, missingTotals, placesOf, referenceGroups,
    referenceGroupsBuilt, referenceGroupsProgress, remarkKinds, sectionOfKind, structureGroups,
    updateReferenceGroups } from './check-groups.js';
import { blocksWithProblems, checkIndex } from './checks-index.js';
import { ensureChecked, onChecksChanged } from './checks-run.js';
import { clickOnEnter, element } from './dom.js';
import { openBlockAtLine } from './editor.js';
import { asHtmlText } from './markup.js';
import { groupedNumber } from './numbers.js';
import { probed } from './probe.js';

// Places of a group are listed a hundred at a time, groups fifty.
const placeStep = 100;
const groupStep = 50;
const checkSections = {
    structure: { title: 'Ошибки структуры', total: () => blocksWithProblems() },
    dangling: { title: 'Ссылки на несуществующие объекты', total: () => checkIndex.danglingReferences },
    duplicates: { title: 'Объекты одного типа с одинаковым именем', total: () => checkIndex.duplicateBlocks },
};
// What the panel shows, kept while the page lives: how many groups of each section, the groups
// opened and how many of their places, the kind of remark chosen ('' for all).
const shown = {
    groups: { structure: groupStep, dangling: groupStep, duplicates: groupStep },
    opened: new Set(),
    places: new Map(),
    kind: '',
};
// What was drawn, for the clicks: the groups and the places.
let drawnGroups = [];
let drawnPlaces = [];

// The groups of references are brought up to date in slices of this length; the panel is drawn
// again when they are.
const groupSliceMs = 8;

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

function placeHtml(place) {
    const html = '<div class="check-entry" role="button" tabindex="0" data-entry="' + drawnPlaces.length + '"' +
        (place.tip ? ' title="' + asHtmlText(place.tip) + '"' : '') + '><div class="check-entry-where">' +
        asHtmlText(blockCaption(place.block)) + (place.line === null ? '' : ' · строка ' + place.line) +
        '</div><div class="check-entry-what">' + asHtmlText(place.what) + '</div></div>';
    drawnPlaces.push(place);
    return html;
}

function moreHtml(attribute, value, left) {
    return '<button type="button" class="check-more" ' + attribute + '="' + asHtmlText(value) + '">Показать ещё (' +
        groupedNumber(left) + ')</button>';
}

function groupHtml(group) {
    const opened = shown.opened.has(group.key);
    const title = groupTitle(group);
    let html = '<div class="check-group-item"><button type="button" class="check-group" aria-expanded="' + opened +
        '" data-group="' + drawnGroups.length + '"><span class="check-group-what">' + asHtmlText(title.what) +
        '</span><span class="check-group-count">: ' + title.count + '</span></button>';
    drawnGroups.push(group);
    if (opened) html += placesHtml(group, drawnGroups.length - 1);
    return html + '</div>';
}

// The places of an open group (drawn as group `index`).
function placesHtml(group, index) {
    const places = placesOf(group, shown.places.get(group.key) || placeStep);
    let html = '<div class="check-group-places">' + places.map(placeHtml).join('');
    if (group.places > places.length) html += moreHtml('data-places', index, group.places - places.length);
    return html + '</div>';
}

// A group opened, closed or showing more of its places: only its own part of the panel is drawn
// again (the rest, and the focus, stay as they are); the next full draw replaces the whole.
function redrawGroup(index) {
    const group = drawnGroups[index];
    const button = element('check-panel-body').querySelector('.check-group[data-group="' + index + '"]');
    if (group === undefined || button === null) return;
    const item = button.parentElement;
    const opened = shown.opened.has(group.key);
    button.setAttribute('aria-expanded', String(opened));
    const before = item.querySelector('.check-group-places');
    const focusedMore = before !== null && before.contains(document.activeElement) &&
        document.activeElement.matches('.check-more');
    if (before !== null) before.remove();
    if (opened) item.insertAdjacentHTML('beforeend', placesHtml(group, index));
    if (focusedMore) (item.querySelector('.check-more') ?? button).focus({ preventScroll: true });
    checkPanelDrawn = '';
}

function sectionHtml(key, groups, ready) {
    const section = checkSections[key];
    let html = '<div class="check-section" data-section="' + key + '"><div class="check-section-title">' +
        section.title + ' (' + section.total() + ')</div>';
    if (!ready) {
        const progress = referenceGroupsProgress();
        return html + '<div class="check-grouping">Замечания собираются в группы' +
            (progress === null ? '…' : ': ' + Math.floor(progress * 100) + ' %') + '</div></div>';
    }
    const limit = shown.groups[key];
    html += groups.slice(0, limit).map(groupHtml).join('');
    if (groups.length > limit) html += moreHtml('data-section', key, groups.length - limit);
    return html + '</div>';
}

// The choice of kinds, with their counts; drawn again only when it changed (an open list stays).
let filterDrawn = '';

function drawFilter(kinds) {
    if (!kinds.some((kind) => kind.value === shown.kind)) {
        const what = shown.kind.slice('missing:'.length);
        kinds.push({ value: shown.kind, section: 'dangling', what, count: 0 });
    }
    const html = kinds.map((kind) => {
        const label = kind.value === '' ? 'Все замечания' : kind.what === null ? checkSections[kind.section].title
            : '\u00a0\u00a0\u00a0' + kind.what;
        return '<option value="' + asHtmlText(kind.value) + '"' + (kind.value === shown.kind ? ' selected' : '') + '>' +
            asHtmlText(label) + ' (' + groupedNumber(kind.count) + ')</option>';
    }).join('');
    if (html === filterDrawn) return;
    filterDrawn = html;
    const filter = element('check-filter');
    filter.innerHTML = html;
    filter.value = shown.kind;
}

// The groups of structure problems and shared names, made again when the checks tell of a change
// (not at every slice of the groups of references).
let fewGroups = null;

// The panel's markup as last drawn: most changes leave what it shows as it was, and then the
// panel is not drawn again.
let checkPanelDrawn = '';
let groupingLater = false;

const renderCheckPanel = probed('renderCheckPanel', function renderCheckPanel() {
    ensureChecked();
    const ready = updateReferenceGroups(groupSliceMs);
    const body = element('check-panel-body');
    if (!ready) {
        groupInSlices();
        // Groups built already follow a change: the panel shows them as they were until they have.
        if (referenceGroupsBuilt()) {
            body.setAttribute('aria-busy', 'true');
            return;
        }
    }
    if (fewGroups === null) fewGroups = { structure: structureGroups(), duplicates: duplicateGroups() };
    const sections = { ...fewGroups, dangling: ready ? referenceGroups() : [] };
    // While the groups are made the choice of kinds stays as it was.
    if (ready) drawFilter(remarkKinds(sections, missingTotals()));
    // The focus stays on the control that had it, drawn anew.
    const focused = body.contains(document.activeElement) ? focusKey(document.activeElement) : null;
    drawnGroups = [];
    drawnPlaces = [];
    let html = '';
    for (const key of checkSectionKeys) {
        const section = sectionOfKind(shown.kind);
        if (section !== null && section !== key) continue;
        html += sectionHtml(key, sections[key].filter((group) => groupShown(group, shown.kind)), ready || key !== 'dangling');
    }
    body.toggleAttribute('aria-busy', !ready);
    // The same markup numbers the same groups and places alike.
    if (html === checkPanelDrawn) return;
    checkPanelDrawn = html;
    // The body keeps its scroll position (reading it here would force the page's layout).
    body.innerHTML = html;
    if (focused !== null) refocus(body, focused);
});

// The slices that bring the groups of references up to date follow each other through a message
// channel (a chained setTimeout waits at least 4 ms each time); input and drawing get their turn
// between two slices. The panel is drawn at every slice, which shows the progress.
const groupSliceChannel = new MessageChannel();
groupSliceChannel.port1.onmessage = () => {
    groupingLater = false;
    if (checkPanelOpen()) renderCheckPanel();
};

function groupInSlices() {
    if (groupingLater) return;
    groupingLater = true;
    groupSliceChannel.port2.postMessage(null);
}

// A key for a focused control of the body that its redrawn copy shares.
function focusKey(node) {
    const group = node.closest('.check-group');
    if (group !== null) return { group: drawnGroups[Number(group.dataset.group)]?.key };
    const entry = node.closest('.check-entry');
    if (entry !== null) {
        const place = drawnPlaces[Number(entry.dataset.entry)];
        return place === undefined ? null : { block: place.block, line: place.line };
    }
    if (node.matches('.check-more')) return { more: moreKey(node) };
    return null;
}

// What a "Показать ещё" button shows more of: a section's groups, or a group's places.
function moreKey(button) {
    return button.dataset.section ?? drawnGroups[Number(button.dataset.places)]?.key;
}

function refocus(body, key) {
    let found = null;
    if (key.group !== undefined) {
        const index = drawnGroups.findIndex((group) => group.key === key.group);
        if (index >= 0) found = body.querySelector('.check-group[data-group="' + index + '"]');
    } else if (key.block !== undefined) {
        const index = drawnPlaces.findIndex((place) => place.block === key.block && place.line === key.line);
        if (index >= 0) found = body.querySelector('.check-entry[data-entry="' + index + '"]');
    } else {
        found = [...body.querySelectorAll('.check-more')].find((button) => moreKey(button) === key.more) ?? null;
    }
    if (found !== null) found.focus({ preventScroll: true });
}

function setPanelOpen(open) {
    element('check-panel').classList.toggle('hidden', !open);
    for (const id of ['structure-summary', 'check-summary']) element(id).setAttribute('aria-expanded', String(open));
    if (open) {
        renderCheckPanel();
        fitPanelHeight();
    }
}

// Shows the panel with the structure problems at its top, their groups opened.
export function showStructureProblems() {
    if (shown.kind !== '' && shown.kind !== 'structure') shown.kind = '';
    ensureChecked();
    for (const group of structureGroups()) shown.opened.add(group.key);
    setPanelOpen(true);
    element('check-panel-body').scrollTop = 0;
}

// The summaries open and close the panel; the one of structure problems opens it at them.
const openPanelFrom = {
    'structure-summary': showStructureProblems,
    'check-summary': () => setPanelOpen(true),
};

for (const [id, open] of Object.entries(openPanelFrom)) {
    const toggle = () => (checkPanelOpen() ? setPanelOpen(false) : open());
    element(id).addEventListener('click', toggle);
    element(id).addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            toggle();
        }
    });
}

element('check-panel-close').addEventListener('click', () => {
    setPanelOpen(false);
    element('check-summary').focus();
});

element('check-filter').addEventListener('change', (event) => {
    shown.kind = event.target.value;
    renderCheckPanel();
});

element('check-panel-body').addEventListener('click', (event) => {
    const more = event.target.closest('.check-more');
    if (more !== null) {
        if (more.dataset.section !== undefined) {
            shown.groups[more.dataset.section] += groupStep;
            renderCheckPanel();
            return;
        }
        const index = Number(more.dataset.places);
        const group = drawnGroups[index];
        if (group === undefined) return;
        shown.places.set(group.key, (shown.places.get(group.key) || placeStep) + placeStep);
        redrawGroup(index);
        return;
    }
    const groupButton = event.target.closest('.check-group');
    if (groupButton !== null) {
        const index = Number(groupButton.dataset.group);
        const group = drawnGroups[index];
        if (group === undefined) return;
        if (shown.opened.has(group.key)) shown.opened.delete(group.key);
        else shown.opened.add(group.key);
        redrawGroup(index);
        return;
    }
    const entry = event.target.closest('.check-entry');
    if (entry === null) return;
    const found = drawnPlaces[Number(entry.dataset.entry)];
    if (found !== undefined) openBlockAtLine(found.block.id, found.line);
});

clickOnEnter('check-panel-body');

// The panel's height: its top edge is dragged, or moved with the arrow keys when it has the focus.
// Until then the style gives the panel a height of its own; once set, the height is kept while the
// page lives, within what the sidebar leaves (the tree keeps at least treeKept pixels).
const panelHeightBounds = { least: 90, treeKept: 80, step: 20, pageStep: 100 };
let panelHeight = null;

function heightBounds() {
    const panel = element('check-panel');
    const most = element('tree').clientHeight + panel.offsetHeight - panelHeightBounds.treeKept;
    return { least: panelHeightBounds.least, most: Math.max(panelHeightBounds.least, most) };
}

function setPanelHeight(height) {
    const { least, most } = heightBounds();
    panelHeight = Math.round(Math.min(most, Math.max(least, height)));
    const panel = element('check-panel');
    panel.style.height = panelHeight + 'px';
    panel.classList.add('resized');
    describeHeight();
}

function describeHeight() {
    const handle = element('check-panel-resize');
    const { least, most } = heightBounds();
    const now = element('check-panel').offsetHeight;
    handle.setAttribute('aria-valuemin', String(least));
    handle.setAttribute('aria-valuemax', String(most));
    handle.setAttribute('aria-valuenow', String(Math.min(most, Math.max(least, now))));
    handle.setAttribute('aria-valuetext', 'высота ' + now + ' пикселей');
}

// The height kept, within what the sidebar leaves now (the window may have changed meanwhile).
function fitPanelHeight() {
    if (panelHeight !== null) setPanelHeight(panelHeight);
    else describeHeight();
}

const resizeHandle = element('check-panel-resize');
resizeHandle.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    resizeHandle.setPointerCapture(event.pointerId);
    const start = { y: event.clientY, height: element('check-panel').offsetHeight };
    const move = (moved) => setPanelHeight(start.height + start.y - moved.clientY);
    const end = () => {
        resizeHandle.removeEventListener('pointermove', move);
        resizeHandle.removeEventListener('pointerup', end);
        resizeHandle.removeEventListener('pointercancel', end);
        resizeHandle.classList.remove('dragging');
    };
    resizeHandle.classList.add('dragging');
    resizeHandle.addEventListener('pointermove', move);
    resizeHandle.addEventListener('pointerup', end);
    resizeHandle.addEventListener('pointercancel', end);
});

resizeHandle.addEventListener('keydown', (event) => {
    const now = element('check-panel').offsetHeight;
    const { least, most } = heightBounds();
    const heights = {
        ArrowUp: now + panelHeightBounds.step,
        ArrowDown: now - panelHeightBounds.step,
        PageUp: now + panelHeightBounds.pageStep,
        PageDown: now - panelHeightBounds.pageStep,
        Home: least,
        End: most,
    };
    if (!Object.hasOwn(heights, event.key)) return;
    event.preventDefault();
    setPanelHeight(heights[event.key]);
});

window.addEventListener('resize', () => {
    if (checkPanelOpen()) fitPanelHeight();
});

onChecksChanged((what) => {
    if (!what.views) return;
    fewGroups = null;
    refreshCheckSummary();
    if (checkPanelOpen()) renderCheckPanel();
});
