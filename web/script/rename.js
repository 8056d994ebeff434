// The rename question: an object that others name is renamed, and the dialog says how many references
// would point at nothing and where, and offers to name it by its new name in all of them at once.
import { blockCaption } from './captions.js';
import { answerDialog, askInDialog } from './dialogs.js';
import { element, onClick } from './dom.js';
import { placesInObjects } from './numbers.js';

const placesShown = 200;

// Shows the question for a rename plan (rename-references.js); resolves with 'update' (rename and
// update the references), 'rename' (rename only) or 'cancel' (nothing is applied).
export function askAboutRename(plan) {
    element('rename-summary').textContent = '«' + plan.from + '» → «' + plan.to + '». На прежнее имя ссылаются ' +
        placesInObjects(plan.places.length, plan.objects) + ':';
    const list = element('rename-places');
    const items = plan.places.slice(0, placesShown).map((place) => {
        const item = document.createElement('li');
        const where = document.createElement('span');
        where.className = 'rename-place-where';
        where.textContent = blockCaption(place.block) + ' · строка ' + place.line;
        const text = document.createElement('code');
        text.className = 'rename-place-text';
        text.textContent = place.text;
        item.append(where, text);
        return item;
    });
    if (plan.places.length > placesShown) {
        const more = document.createElement('li');
        more.className = 'rename-place-more';
        more.textContent = '…и ещё ' + (plan.places.length - placesShown);
        items.push(more);
    }
    list.replaceChildren(...items);
    const note = element('rename-note');
    note.textContent = plan.canUpdate ? 'Без обновления эти ссылки будут указывать на несуществующий объект.'
        : 'Ссылка читает имя до первого пробела: назвать новое имя ссылкой нельзя, ссылки останутся прежними.';
    const update = element('rename-update');
    update.disabled = !plan.canUpdate;
    update.textContent = 'Переименовать и обновить ссылки (' + plan.places.length + ')';
    return askInDialog('rename-modal', { focus: plan.canUpdate ? update : element('rename-only') });
}

function close(choice) {
    answerDialog('rename-modal', choice);
}

onClick('rename-cancel', () => close('cancel'));
onClick('rename-only', () => close('rename'));
onClick('rename-update', () => close('update'));
