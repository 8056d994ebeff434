// The page's state and the helpers everything else uses: the block list (configData), the open
// block, the group caption of each block type, the outcome of the start-up load and the count of
// changes, white-space trimming, comment prefixing, and switching between the three views.

// The blocks of the configuration file, in file order, with the changes made in this page.
// Records are { id, type, name, comments, content }, as the service sends them.
let configData = [];
// The id of the block open in the editor form, or null.
let activeBlockId = null;

// Block type -> group caption in the tree. A type missing here is its own caption.
const categoryMap = Object.freeze({
    'НАСТРОЙКИ': 'Настройки системы',
    'РОЛЬ': 'Роли и Права',
    'ПОЛЬЗОВАТЕЛЬ': 'Пользователи',
    'КОЛЛЕКЦИЯ': 'Справочники',
    'ДОКУМЕНТ': 'Документы',
    'ЖУРНАЛ': 'Регистры / Журналы',
    'ПЛАН_СЧЕТОВ': 'Бухгалтерия',
    'API': 'API Интеграции',
    'СХЕМА_ДАННЫХ': 'Схемы Данных',
    'ПРОЦЕДУРА': 'Процедуры (Код)',
    'РАСПИСАНИЕ': 'Фоновые задания',
    'ОТЧЁТ': 'Отчеты',
    'МЕНЮ': 'Интерфейс',
    'ШАБЛОН': 'Печатные формы',
    'EOF_COMMENTS': 'Служебные данные',
});

// Outcome of the start-up load: 'loading', then 'loaded', 'missing' (no file yet) or 'failed'.
// After a failed load the list is empty although the file may hold blocks, so the export is
// refused then: it would replace the whole file with nothing.
let configLoadState = 'loading';

// Every change of configData (an applied edit, a created or a deleted block) counts up
// changeRevision; a successful export records the revision that it sent. The difference, or edits
// still sitting unapplied in the form, make the browser ask before the page is left.
let changeRevision = 0;
let exportedRevision = 0;

const serviceAddress = 'http://127.0.0.1:8089/';
const notLoadedExportText =
    '❌ Конфигурация не была загружена, экспорт отменён: файл оставлен без изменений.';

// White space as the configuration file's reader and writer know it (String.prototype.trim differs:
// it also strips U+FEFF and keeps U+0085).
const whiteSpace = new Set('\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006' +
                           '\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000');

function trimWhiteSpace(text) {
    let start = 0;
    let end = text.length;
    while (start < end && whiteSpace.has(text[start])) start++;
    while (end > start && whiteSpace.has(text[end - 1])) end--;
    return text.slice(start, end);
}

// Puts "# " in front of every comment line that has text but no "#" yet; the writer applies the
// same rule, so doing it twice changes nothing.
function prefixComments(text) {
    return text
        .split('\n')
        .map((line) => {
            const trimmed = trimWhiteSpace(line);
            return trimmed !== '' && !trimmed.startsWith('#') ? '# ' + line : line;
        })
        .join('\n');
}

// A text area turns every CR and CR LF into LF. When the field still shows a stored text in that
// form, the stored text is kept, so that opening and applying a block never alters its bytes.
function fieldText(fieldValue, storedText) {
    const stored = storedText || '';
    return fieldValue === stored.replace(/\r\n?/g, '\n') ? stored : fieldValue;
}

function captionOfType(type) {
    return Object.hasOwn(categoryMap, type) ? categoryMap[type] : type;
}

// The place in configData of each id (the first record with it). A walk through tens of thousands
// of records touches as many cache lines and costs milliseconds; opening a block looks up ids
// several times. A place is checked before it is trusted: when blocks were added or removed since
// the table was made, a stale or missing place makes it again.
let blockPlaces = new Map();
let blockPlacesOf = null;
let blockPlacesLength = -1;

function makeBlockPlaces() {
    blockPlaces = new Map();
    for (let index = configData.length - 1; index >= 0; index--) blockPlaces.set(configData[index].id, index);
    blockPlacesOf = configData;
    blockPlacesLength = configData.length;
}

// Makes the table ahead of the first look-up (the tree calls it in idle time after a load).
function prepareBlockPlaces() {
    if (blockPlacesOf !== configData || blockPlacesLength !== configData.length) makeBlockPlaces();
}

// The index in configData of the first record with this id, or -1.
function findBlockIndex(id) {
    if (blockPlacesOf !== configData) makeBlockPlaces();
    let index = blockPlaces.get(id);
    if (index === undefined || index >= configData.length || configData[index].id !== id) {
        makeBlockPlaces();
        index = blockPlaces.get(id);
    }
    return index === undefined ? -1 : index;
}

function findBlock(id) {
    const index = findBlockIndex(id);
    return index < 0 ? undefined : configData[index];
}

function element(id) {
    return document.getElementById(id);
}

function showView(id) {
    for (const view of ['empty-state', 'category-view', 'workspace-area']) {
        element(view).classList.toggle('hidden', view !== id);
    }
}
