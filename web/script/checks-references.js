// What a reference between objects resolves to: the objects that the ZOLM system provides itself,
// and the key under which an object's name is found. The forms of reference themselves, with the
// types each may name, are the table of reference-forms.js.
import { isWhiteSpaceCode, trimWhiteSpace, whiteSpaceRuns } from './language.js';

// Objects that the ZOLM system provides itself: a reference to one of them never points nowhere.
// This is the one list of them.
export const systemObjectNames = new Map([
    ['Пользователи', 'список пользователей, заданный блоками ПОЛЬЗОВАТЕЛЬ'],
    ['Валюты', 'встроенный справочник валют'],
    ['БухгалтерскиеПроводки', 'встроенный регистр проводок по плану счетов'],
]);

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
