// References between objects: a field type "ВЫБОР X" names a catalogue or document,
// "ДВИЖЕНИЕ R ..." a register, "ВВОД_НА_ОСНОВАНИИ D" a document, "ВЫЗВАТЬ P(...)" a procedure
// (in a procedure's code too). They are read from block contents by the same rules as the cards
// and the preview (parseStructure; see checks-scan.js). A reference resolves when an object of a
// fitting type bears that name, or when the system provides the object itself.
import { isWhiteSpaceCode, trimWhiteSpace, whiteSpaceRuns } from './language.js';

// Objects that the ZOLM system provides itself: a reference to one of them never points nowhere.
// This is the one list of them.
export const systemObjectNames = new Map([
    ['Пользователи', 'список пользователей, заданный блоками ПОЛЬЗОВАТЕЛЬ'],
    ['Валюты', 'встроенный справочник валют'],
    ['БухгалтерскиеПроводки', 'встроенный регистр проводок по плану счетов'],
]);

// The kinds of reference: the types of object each may name and how the page speaks of them.
// A "ВЫБОР" type may qualify its name ("Справочник.Контрагенты") to name one type only.
export const referenceKinds = [
    { targets: ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ПЛАН_СЧЕТОВ'], missing: 'нет справочника или документа' },
    { targets: ['КОЛЛЕКЦИЯ'], qualifier: 'Справочник.', missing: 'нет справочника' },
    { targets: ['ДОКУМЕНТ'], qualifier: 'Документ.', missing: 'нет документа' },
    { targets: ['ЖУРНАЛ'], missing: 'нет регистра' },
    { targets: ['ДОКУМЕНТ'], missing: 'нет документа' },
    { targets: ['ПРОЦЕДУРА'], missing: 'нет процедуры' },
];
export const choiceKind = 0;
export const movementKind = 3;
export const basisKind = 4;
export const callKind = 5;

// The reference of a type that begins with "ВЫБОР", as the card's link badge reads it: the text
// after the word, its first word being the name. Gives [kind, target] or null.
export function choiceReference(type) {
    const rest = type.slice(5).trim();
    const space = rest.indexOf(' ');
    const target = space < 0 ? rest : rest.slice(0, space);
    for (let kind = choiceKind + 1; kind <= choiceKind + 2; kind++) {
        const qualifier = referenceKinds[kind].qualifier;
        if (target.startsWith(qualifier) && target.length > qualifier.length) return [kind, target.slice(qualifier.length)];
    }
    return target === '' ? null : [choiceKind, target];
}

// The name a movement, a document to base on or a call refers to, from the text after its
// keyword: its first word; for a call cut at "(" and ";".
export function referenceName(text, kind) {
    let end = 0;
    while (end < text.length) {
        const code = text.charCodeAt(end);
        if (isWhiteSpaceCode(code) || (kind === callKind && (code === 0x28 || code === 0x3b))) break;
        end++;
    }
    return text.slice(0, end);
}

// The name under which an object is found: its words joined by single spaces, as the file
// keeps it. Most names hold no white space but single spaces inside and are their own key.
export function blockNameKey(name) {
    if (!name) return '';
    const last = name.length - 1;
    for (let at = 0; at <= last; at++) {
        const code = name.charCodeAt(at);
        if (code > 0x20 && code < 0x85) continue;
        if (!isWhiteSpaceCode(code)) continue;
        if (code !== 0x20 || at === 0 || at === last || name.charCodeAt(at + 1) === 0x20 ||
            isWhiteSpaceCode(name.charCodeAt(at + 1))) {
            const trimmed = trimWhiteSpace(name);
            return trimmed === '' ? '' : trimmed.split(whiteSpaceRuns).join(' ');
        }
    }
    return name;
}

export function isSystemObject(name) {
    return systemObjectNames.has(name);
}

// Whether an object of this type can be what a reference of this kind names.
export function referenceFits(kind, type) {
    return referenceKinds[kind].targets.includes(type);
}

// The types of block that a reference can name.
export const referableTypes = new Set(referenceKinds.flatMap((kind) => kind.targets));
