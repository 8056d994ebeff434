// The category view: the blocks of one tree group as cards, the first ones built at once and the
// others filled in short slices; a click on a card's title opens its block.
import { captionOfType } from './captions.js';
import { element, showView } from './dom.js';
import { closeOpenBlock, openBlock } from './editor.js';
import { asHtmlText } from './markup.js';
import { probed } from './probe.js';
import { entryReferences } from './reference-forms.js';
import { choiceTypeHtml, linkedTextHtml } from './ref-links.js';
import { blocks } from './store.js';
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

function cardTitleHtml(block) {
    return '<div class="entity-title" title="Кликните для перехода в редактор объекта">' +
        asHtmlText(block.name || block.type || '') + '</div>';
}

function cardBodyHtml(block) {
    const entries = parseStructure(block.content, block.type);
    if (entries.length === 0) return '<div class="card-empty">Нет реквизитов / программный код</div>';
    if (entries[0].kind === 'CODE' || entries[0].kind === 'HTML') {
        const code = entries[0].type;
        return '<div class="card-snippet">' + asHtmlText(code.length > 150 ? code.slice(0, 150) + '...' : code) + '</div>';
    }
    let html = '';
    for (const entry of entries) html += cardRow(entry, block.type);
    return html;
}

// A group may hold thousands of blocks. The first cards are built whole at once, enough to fill
// a large screen; the others start as their title and receive their rows in short slices after
// the call, so the view shows at once and stays responsive. Off-screen cards are not laid out
// (see the style sheet).
const cardsBuiltAtOnce = 48;
const cardSliceMs = 12;
let cardBuildRound = 0; // a newer call of openCategory stops the slices of an older one

// The slices follow each other through a message channel: a chained setTimeout is held back by
// at least 4 ms each time, which leaves the page idle for most of a long build. A message task
// still lets input and drawing in between two slices.
const cardSliceChannel = new MessageChannel();
let cardSliceWork = null;
cardSliceChannel.port1.onmessage = () => {
    const work = cardSliceWork;
    cardSliceWork = null;
    if (work !== null) work();
};

function nextCardSlice(work) {
    cardSliceWork = work;
    cardSliceChannel.port2.postMessage(null);
}

function buildRemainingCards(content, shown, from, round) {
    if (round !== cardBuildRound) return;
    const cards = content.children;
    const until = performance.now() + cardSliceMs;
    let index = from;
    while (index < shown.length && (index === from || performance.now() < until)) {
        cards[index].insertAdjacentHTML('beforeend', cardBodyHtml(shown[index]));
        index++;
    }
    if (index < shown.length) nextCardSlice(() => buildRemainingCards(content, shown, index, round));
}

// The ids of the blocks whose cards are shown, in card order. One listener on the card grid
// opens the block of a clicked title: thousands of listeners would cost more than the search.
let categoryCardIds = [];
element('category-content').addEventListener('click', openCardOfTitle);

function openCardOfTitle(event) {
    const title = event.target.closest('.entity-title');
    const content = event.currentTarget;
    if (title === null || title.parentElement === null || title.parentElement.parentElement !== content) return;
    const index = Array.prototype.indexOf.call(content.children, title.parentElement);
    if (index >= 0 && index < categoryCardIds.length) openBlock(categoryCardIds[index]);
}

// Shows the cards of the group with this caption, after applying and closing the open block.
export const openCategory = probed('openCategory', function openCategory(groupName) {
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
    let html = '';
    for (let index = 0; index < shown.length; index++) {
        html += '<div class="entity-card">' + cardTitleHtml(shown[index]) +
            (index < cardsBuiltAtOnce ? cardBodyHtml(shown[index]) : '') + '</div>';
    }
    const content = element('category-content');
    content.innerHTML = html;
    categoryCardIds = shown.map((block) => block.id);
    cardBuildRound++;
    if (shown.length > cardsBuiltAtOnce) {
        const round = cardBuildRound;
        nextCardSlice(() => buildRemainingCards(content, shown, cardsBuiltAtOnce, round));
    }
}
