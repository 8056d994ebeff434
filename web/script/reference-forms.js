// The forms of reference of the configuration language, written down once: which content lines
// name another object, where on the line that name stands, which types of object it may name, and
// what the page says when no such object exists. The checks, "Где используется", the links of the
// cards and the preview, the rename that updates references and the code editor's completion all
// read references through this module.
//
// A line is read as parseStructure reads it (structure.js): its keyword is the text before its
// first space (U+0020), in any letter case; the name that follows is its first word. A form holds
// in the blocks its row names: `in` lists them, null standing for every block that holds elements
// (every type but ПРОЦЕДУРА, ШАБЛОН and the lines after the last block); `alsoIn` and `notIn`
// widen and narrow that. The kind of a reference is the index of its row in the table.
import { elementNaming, isWhiteSpaceCode } from './language.js';

// The elements that take their first word as their name: the words after it are their type,
// which may be "ВЫБОР X".
const firstWordElements = Object.freeze([...elementNaming]
    .filter(([, naming]) => naming.name === 'firstWord').map(([word]) => word));

const dataObjects = ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ЖУРНАЛ'];

// slot: where the name stands on the line.
//   'choice'        the type after the element's name begins with ВЫБОР; the name is the first word after
//                   that word ("ВЫБОР Справочник.X": with a qualifier, the name X of one type only)
//   'word'          the first word after the keyword
//   'call'          the first word after the keyword, up to "(" or ";"
//   'afterCaption'  the first word after the caption in double quotes
//   'query'         each word after FROM or JOIN in the query text of the line
// missing: what the check panel and a marked link say of a name no object bears; null for forms that
// are not checked (a button's command or a query's table may also be something the system has), whose
// names are links only when an object bears them.
export const referenceForms = Object.freeze([
    { form: 'ПОЛЕ Имя ВЫБОР Объект', keywords: firstWordElements, slot: 'choice', in: null,
      names: 'объект, значение которого выбирают в поле', targets: ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ПЛАН_СЧЕТОВ'],
      missing: 'нет справочника или документа' },
    { form: 'ПОЛЕ Имя ВЫБОР Справочник.Объект', keywords: firstWordElements, slot: 'choice', qualifier: 'Справочник.',
      in: null, names: 'справочник, значение которого выбирают в поле', targets: ['КОЛЛЕКЦИЯ'], missing: 'нет справочника' },
    { form: 'ПОЛЕ Имя ВЫБОР Документ.Объект', keywords: firstWordElements, slot: 'choice', qualifier: 'Документ.',
      in: null, names: 'документ, который выбирают в поле', targets: ['ДОКУМЕНТ'], missing: 'нет документа' },
    { form: 'ДВИЖЕНИЕ Регистр …', keywords: ['ДВИЖЕНИЕ'], slot: 'word', in: null,
      names: 'регистр, по которому документ делает движение', targets: ['ЖУРНАЛ'], missing: 'нет регистра' },
    { form: 'ВВОД_НА_ОСНОВАНИИ Документ', keywords: ['ВВОД_НА_ОСНОВАНИИ'], slot: 'word', in: null,
      names: 'документ, на основании которого вводят этот', targets: ['ДОКУМЕНТ'], missing: 'нет документа' },
    { form: 'ВЫЗВАТЬ Процедура(…)', keywords: ['ВЫЗВАТЬ'], slot: 'call', in: null, alsoIn: ['ПРОЦЕДУРА'],
      names: 'вызываемая процедура', targets: ['ПРОЦЕДУРА'], missing: 'нет процедуры' },
    { form: 'ДОСТУП Объект права', keywords: ['ДОСТУП'], slot: 'word', in: ['РОЛЬ'],
      names: 'объект, к которому роль даёт права', targets: [...dataObjects, 'ОТЧЁТ', 'ПЛАН_СЧЕТОВ'],
      missing: 'нет справочника, документа, регистра или отчёта', words: { Все: 'все объекты конфигурации' } },
    { form: 'ОГРАНИЧЕНИЕ_ДОСТУПА Объект ГДЕ …', keywords: ['ОГРАНИЧЕНИЕ_ДОСТУПА'], slot: 'word', in: ['РОЛЬ'],
      names: 'объект, записи которого ограничивает роль', targets: dataObjects,
      missing: 'нет справочника, документа или регистра' },
    { form: 'РОЛЬ Роль', keywords: ['РОЛЬ'], slot: 'word', in: ['ПОЛЬЗОВАТЕЛЬ'],
      names: 'роль пользователя', targets: ['РОЛЬ'], missing: 'нет роли' },
    { form: 'КНОПКА "Надпись" Объект', keywords: ['КНОПКА'], slot: 'afterCaption', in: ['МЕНЮ'],
      names: 'объект, который открывает кнопка меню', targets: [...dataObjects, 'ОТЧЁТ', 'ПЛАН_СЧЕТОВ', 'ПРОЦЕДУРА'],
      missing: 'нет справочника, документа, регистра, отчёта или процедуры' },
    { form: 'КНОПКА "Надпись" Команда', keywords: ['КНОПКА'], slot: 'afterCaption', in: null, notIn: ['МЕНЮ'],
      names: 'команда кнопки формы: процедура, печатная форма или отчёт', targets: ['ПРОЦЕДУРА', 'ШАБЛОН', 'ОТЧЁТ'],
      missing: null },
    { form: 'ОБЪЕКТ Объект', keywords: ['ОБЪЕКТ'], slot: 'word', in: ['API'],
      names: 'объект, который отдаёт или принимает маршрут API', targets: [...dataObjects, 'СХЕМА_ДАННЫХ'],
      missing: 'нет справочника, документа, регистра или схемы данных' },
    { form: 'ЗАПРОС "… FROM Таблица …"', keywords: ['ЗАПРОС'], slot: 'query', in: null,
      names: 'таблица, из которой читает запрос', targets: [...dataObjects, 'ПЛАН_СЧЕТОВ'], missing: null },
].map((form) => Object.freeze({ qualifier: null, alsoIn: [], notIn: [], words: {}, ...form })));

// The choice forms: the one without a qualifier, and those with one.
const plainChoice = referenceForms.findIndex((form) => form.slot === 'choice' && form.qualifier === null);
const qualifiedChoices = referenceForms.map((form, kind) => kind)
    .filter((kind) => referenceForms[kind].slot === 'choice' && referenceForms[kind].qualifier !== null);

// The types of block that some form can name.
export const referableTypes = new Set(referenceForms.flatMap((form) => form.targets));

// Whether an object of this type can be what a reference of this kind names.
export function referenceFits(kind, type) {
    return referenceForms[kind].targets.includes(type);
}

// Whether a name no object bears is reported for this kind.
export function referenceChecked(kind) {
    return referenceForms[kind].missing !== null;
}

// A word with a meaning of its own in this kind (ДОСТУП Все): its description, or undefined.
export function referenceWord(kind, name) {
    const words = referenceForms[kind].words;
    return Object.hasOwn(words, name) ? words[name] : undefined;
}

// Whether a form holds in a block of this type.
export function formHoldsIn(form, blockType) {
    if (form.notIn.includes(blockType) || blockType === 'ШАБЛОН' || blockType === 'EOF_COMMENTS') return false;
    if (form.alsoIn.includes(blockType)) return true;
    if (form.in === null) return blockType !== 'ПРОЦЕДУРА';
    return form.in.includes(blockType);
}

// The forms that hold in a block type, by keyword: keyword -> [kind, ...], the choice forms last
// (a choice is the type that ends the line, after any other name on it).
const formsByBlockType = new Map();

export function formsByKeyword(blockType) {
    let byKeyword = formsByBlockType.get(blockType);
    if (byKeyword !== undefined) return byKeyword;
    byKeyword = new Map();
    const kinds = referenceForms.map((form, kind) => kind).filter((kind) => formHoldsIn(referenceForms[kind], blockType));
    kinds.sort((a, b) => (referenceForms[a].slot === 'choice') - (referenceForms[b].slot === 'choice') || a - b);
    for (const kind of kinds) {
        for (const keyword of referenceForms[kind].keywords) {
            if (!byKeyword.has(keyword)) byKeyword.set(keyword, []);
            byKeyword.get(keyword).push(kind);
        }
    }
    formsByBlockType.set(blockType, byKeyword);
    return byKeyword;
}

function skipWhiteSpace(text, at, to) {
    while (at < to && isWhiteSpaceCode(text.charCodeAt(at))) at++;
    return at;
}

function wordEnd(text, at, to) {
    while (at < to && !isWhiteSpaceCode(text.charCodeAt(at))) at++;
    return at;
}

// The name of a type that begins with ВЫБОР at `from` (the line ending at `to`), as the card's link
// badge shows it: the text after the word, trimmed (JavaScript's trim also drops U+FEFF), its first
// word; a qualifier ("Справочник.") narrows the kind. Calls add(kind, start, end, wordStart).
function readChoice(text, from, to, add) {
    const trimmed = (code) => isWhiteSpaceCode(code) || code === 0xfeff;
    let start = from + 5;
    while (start < to && trimmed(text.charCodeAt(start))) start++;
    let stop = wordEnd(text, start, to);
    let after = stop;
    while (after < to && trimmed(text.charCodeAt(after))) after++;
    if (after === to) { // the last word: trim drops U+FEFF at its end too
        while (stop > start && text.charCodeAt(stop - 1) === 0xfeff) stop--;
    }
    if (stop === start) return;
    for (const kind of qualifiedChoices) {
        const qualifier = referenceForms[kind].qualifier;
        if (stop - start > qualifier.length && text.startsWith(qualifier, start)) {
            add(kind, start + qualifier.length, stop, start);
            return;
        }
    }
    add(plainChoice, start, stop, start);
}

const queryTable = /(?:^|[^\p{L}\p{N}_])(?:FROM|JOIN)\s+([\p{L}\p{N}_]+)/giu;

// Reads the name of one form on the line: `at` is where the rest after the keyword's space begins.
function readSlot(kind, text, at, to, add) {
    const slot = referenceForms[kind].slot;
    const start = skipWhiteSpace(text, at, to);
    if (slot === 'word') {
        const end = wordEnd(text, start, to);
        if (end > start) add(kind, start, end, start);
    } else if (slot === 'call') {
        let end = start;
        while (end < to) {
            const code = text.charCodeAt(end);
            if (isWhiteSpaceCode(code) || code === 0x28 /* ( */ || code === 0x3b /* ; */) break;
            end++;
        }
        if (end > start) add(kind, start, end, start);
    } else if (slot === 'afterCaption') {
        if (text.charCodeAt(start) !== 0x22 /* " */) return;
        const close = text.indexOf('"', start + 1);
        if (close < 0 || close >= to) return;
        const nameStart = skipWhiteSpace(text, close + 1, to);
        const end = wordEnd(text, nameStart, to);
        if (end > nameStart) add(kind, nameStart, end, nameStart);
    } else if (slot === 'query') {
        const line = text.slice(start, to);
        queryTable.lastIndex = 0;
        let match;
        while ((match = queryTable.exec(line)) !== null) {
            const end = start + match.index + match[0].length;
            add(kind, end - match[1].length, end, end - match[1].length);
        }
    } else { // choice: the element's name, white space, then the type
        const nameEnd = wordEnd(text, start, to);
        if (nameEnd === start) return;
        const typeStart = skipWhiteSpace(text, nameEnd, to);
        if (typeStart > nameEnd && text.startsWith('ВЫБОР', typeStart)) readChoice(text, typeStart, to, add);
    }
}

// Reads the references of the line text[from, to) of a block of type `blockType`, in the order in
// which they stand: add(kind, start, end, wordStart) for each, [start, end) being the name referred
// to and wordStart where the word that shows it begins (before a qualifier).
export function readLineReferences(text, from, to, blockType, add) {
    const start = skipWhiteSpace(text, from, to);
    const space = text.indexOf(' ', start);
    if (space < 0 || space >= to || space === start) return;
    const byKeyword = formsByKeyword(blockType);
    const word = text.slice(start, space);
    const kinds = byKeyword.get(word) ?? byKeyword.get(word.toUpperCase());
    if (kinds === undefined) return;
    // Forms that share a keyword read their names independently; a choice form is read once.
    let choiceRead = false;
    for (const kind of kinds) {
        if (referenceForms[kind].slot === 'choice') {
            if (choiceRead) continue;
            choiceRead = true;
        }
        readSlot(kind, text, space + 1, to, add);
    }
}

// The references of one line (without its line feed): [{ kind, start, end, wordStart, name }].
export function referencesInLine(line, blockType) {
    const found = [];
    readLineReferences(line, 0, line.length, blockType, (kind, start, end, wordStart) => {
        found.push({ kind, start, end, wordStart, name: line.slice(start, end) });
    });
    return found;
}

// Where a reference is expected at `column` of a line: the name under the caret, or the empty place
// where one goes ("ДВИЖЕНИЕ |"). Gives { kind, start, end, targets } ([start, end) the name there
// so far, to be replaced by a completion) or null.
export function referenceSlotAt(line, column, blockType) {
    // A character that is no white space stands in for the name still to be typed.
    const probe = line.slice(0, column) + '\u0001' + line.slice(column);
    for (const found of referencesInLine(probe, blockType)) {
        if (found.start <= column && column < found.end) {
            return { kind: found.kind, start: found.start, end: found.end - 1, targets: referenceForms[found.kind].targets };
        }
    }
    return null;
}

// The references in a structure entry of a block (see parseStructure) as spans of its name and of its
// type: { name: [...], type: [...] }, each { kind, start, end, wordStart, name } within that text.
const noSpans = Object.freeze({ name: Object.freeze([]), type: Object.freeze([]) });

export function entryReferences(entry, blockType) {
    const naming = elementNaming.get(entry.kind);
    if (naming === undefined || (naming.name === 'firstWord' && entry.name === '')) return noSpans;
    const nameStart = entry.kind.length + 1;
    const typeStart = nameStart + entry.name.length + 1;
    const line = entry.kind + ' ' + entry.name + (naming.name === 'firstWord' ? ' ' + entry.type : '');
    const found = referencesInLine(line, blockType);
    if (found.length === 0) return noSpans;
    const spans = { name: [], type: [] };
    for (const reference of found) {
        const inType = reference.start >= typeStart;
        const base = inType ? typeStart : nameStart;
        (inType ? spans.type : spans.name).push({ ...reference, start: reference.start - base, end: reference.end - base,
                                                  wordStart: reference.wordStart - base });
    }
    return spans;
}
