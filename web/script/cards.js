// The category view: the blocks of one tree group as cards, drawn as they come into sight
// (card-grid.js); a click on a card's title, or Enter on it, opens its block.
import { captionOfType } from './captions.js';
import { cardShapeEmpty, cardShapeSnippet, cardShapeUnknown, cardShapesChanged, showCardGrid } from './card-grid.js';
import { element, showView } from './dom.js';
import { closeOpenBlock, openBlock } from './editor.js';
import { asHtmlText } from './markup.js';
import { probed } from './probe.js';
import { entryReferences } from './reference-forms.js';
import { choiceTypeHtml, linkedTextHtml } from './ref-links.js';
import { whenContentsArrive } from './load.js';
import { blocks, loadState } from './store.js';
import { parseStructure } from './structure.js';

function badgeHtml(style, text) {
    return '<span class="badge-rel ' + style + '">' + asHtmlText(text) + '</span>';
}

// The type cell of a card row (`spans`: the references of its type); the first rule that holds wins.
function cardTypeCell(entry, spans) {
    const type = entry.type;
    if (type.startsWith('ВЫБОР')) return '<span class="badge-rel badge-link">🔗 ' + choiceTypeHtml(type, spans) + '</span>';
    switch (entry.kind) {
    case 'ТАБЛИЧНАЯЧАСТЬ':
        return '<span class="field-type type-table">' + asHtmlText(type) + '</span>';
    case 'ДВИЖЕНИЕ': {
        const words = type.split(' ');
        if (type.startsWith('ДЕБЕТ')) {
            return badgeHtml('badge-debit', '🧾 ' + (words.length < 4 ? 'Проводка' : 'Дт ' + words[1] + ' Кт ' + words[3]));
        }
        if (words[0] === 'ПРИХОД') return badgeHtml('badge-income', '➕ ' + words[0]);
        if (words[0] === 'РАСХОД') return badgeHtml('badge-expense', '➖ ' + words[0]);
        return badgeHtml('badge-turnover', '🔄 ' + words[0]);
    }
    case 'API_ЭНДПОИНТ': return badgeHtml('badge-api', '🌐 API');
    case 'КНОПКА': return badgeHtml('badge-click', '🖱 Клик');
    case 'ДОСТУП': return '<span class="field-type type-access">' + asHtmlText(type) + '</span>';
    case 'ЗАПРОС': return badgeHtml('badge-sql', 'SQL');
    case 'КРОН': return badgeHtml('badge-cron', '🕒 Расписание');
    case 'ГРУППА': return badgeHtml('badge-folder', '📁 Папка');
    default: return '<span class="field-type">' + asHtmlText(type) + '</span>';
    }
}

function cardRow(entry, blockType) {
    // A query would not fit on a card: its row names the kind of element instead.
    const name = asHtmlText(entry.kind === 'ЗАПРОС' ? 'SQL Выборка' : entry.name);
    const spans = entryReferences(entry, blockType);
    return '<div class="field-row"><span class="field-kind card-kind">' + asHtmlText(entry.kind) +
        '</span><span class="field-name card-name"' + (name === '' ? '' : ' title="' + name + '"') + '>' +
        (entry.kind === 'ЗАПРОС' ? name : linkedTextHtml(entry.name, spans.name)) + '</span>' +
        cardTypeCell(entry, spans.type) + '</div>';
}

// The title opens the block: by a click, or by Enter when it has the focus (card-grid.js).
function cardTitleHtml(block) {
    return '<div class="entity-title" role="link" tabindex="0" title="Кликните для перехода в редактор объекта">' +
        asHtmlText(block.name || block.type || '') + '</div>';
}

function cardBodyHtml(block, entries) {
    if (entries.length === 0) return '<div class="card-empty">Нет реквизитов / программный код</div>';
    if (entries[0].kind === 'CODE' || entries[0].kind === 'HTML') {
        const code = entries[0].type;
        return '<div class="card-snippet">' + asHtmlText(code.length > 150 ? code.slice(0, 150) + '...' : code) + '</div>';
    }
    let html = '';
    for (const entry of entries) html += cardRow(entry, block.type);
    return html;
}

// A group may hold thousands of blocks: the grid draws only the cards near the visible part
// (card-grid.js), each built when it is first drawn. What each card holds (its number of element
// rows, a snippet, nothing) is read in short slices after the call, for the grid's estimate of
// the heights of the cards not drawn yet.
const shapeSliceMs = 8;
let shownCards = [];
let cardShapes = new Int32Array(0);
let shapeRound = 0; // a newer call of openCategory stops the slices of an older one

// The slices follow each other through a message channel: a chained setTimeout is held back by
// at least 4 ms each time, which leaves the page idle for most of the work. A message task still
// lets input and drawing in between two slices.
const shapeSliceChannel = new MessageChannel();
let shapeSliceWork = null;
shapeSliceChannel.port1.onmessage = () => {
    const work = shapeSliceWork;
    shapeSliceWork = null;
    if (work !== null) work();
};

function nextShapeSlice(work) {
    shapeSliceWork = work;
    shapeSliceChannel.port2.postMessage(null);
}

function shapeOf(entries) {
    if (entries.length === 0) return cardShapeEmpty;
    return entries[0].kind === 'CODE' || entries[0].kind === 'HTML' ? cardShapeSnippet : entries.length;
}

function readShape(index) {
    const block = shownCards[index];
    cardShapes[index] = shapeOf(parseStructure(block.content, block.type));
}

function readShapes(from, round) {
    if (round !== shapeRound) return;
    const until = performance.now() + shapeSliceMs;
    let index = from;
    for (; index < shownCards.length && (index === from || performance.now() < until); index++) {
        if (cardShapes[index] === cardShapeUnknown) readShape(index);
    }
    cardShapesChanged();
    if (index < shownCards.length) nextShapeSlice(() => readShapes(index, round));
}

function cardHtml(index) {
    const block = shownCards[index];
    const entries = parseStructure(block.content, block.type);
    cardShapes[index] = shapeOf(entries);
    return cardTitleHtml(block) + cardBodyHtml(block, entries);
}

// Shows the cards of the group with this caption, after applying and closing the open block.
// While the blocks' texts are loading, the cards are shown once they are in.
export const openCategory = probed('openCategory', function openCategory(groupName) {
    if (loadState === 'outline') {
        whenContentsArrive(() => openCategory(groupName), 'Раздел «' + groupName + '»');
        return;
    }
    closeOpenBlock(() => showCategory(groupName));
});

function showCategory(groupName) {
    showView('category-view');
    element('category-title').textContent = 'Раздел: ' + groupName;

    // The same grouping rule as the tree's, so the cards are the blocks listed under the title.
    // The texts are taken now: the cards show the blocks as they are at this call.
    const shown = [];
    for (const block of blocks) {
        if (block.type === 'EOF_COMMENTS' || captionOfType(block.type || '') !== groupName) continue;
        shown.push({ id: block.id, name: block.name, type: block.type, content: block.content });
    }
    shownCards = shown;
    cardShapes = new Int32Array(shown.length).fill(cardShapeUnknown);
    const round = ++shapeRound;
    showCardGrid({ count: shown.length, cardHtml, cardShape: (index) => cardShapes[index], readShape,
                   open: (index) => openBlock(shown[index].id) });
    if (shown.length > 0) nextShapeSlice(() => readShapes(0, round));
}
