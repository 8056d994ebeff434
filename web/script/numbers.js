// Numbers in the page's words: digits in groups ("41 203") and the noun in the form the number asks
// for (1 объект, 2 объекта, 5 объектов).

// forms: [one, few, many], as in ['объект', 'объекта', 'объектов'].
export function pluralOf(count, forms) {
    const lastTwo = count % 100;
    const last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14) return forms[2];
    if (last === 1) return forms[0];
    if (last >= 2 && last <= 4) return forms[1];
    return forms[2];
}

// A whole number's digits in groups of three, apart by a no-break space, as Intl.NumberFormat('ru-RU')
// writes them ("80\u00a0211"). Written out here: the page's first Intl.NumberFormat costs about
// 40 ms while the locale's data is read, in the task of the first count shown.
export function groupedNumber(count) {
    if (!Number.isSafeInteger(count)) return String(count);
    const digits = String(Math.abs(count));
    let grouped = digits.slice(0, ((digits.length - 1) % 3) + 1);
    for (let at = grouped.length; at < digits.length; at += 3) grouped += '\u00a0' + digits.slice(at, at + 3);
    return (count < 0 ? '-' : '') + grouped;
}

// Bytes as megabytes with one decimal after a comma ("12,3 МБ").
export function megabytesText(bytes) {
    const tenths = Math.round(bytes / 104857.6);
    return groupedNumber(Math.trunc(tenths / 10)) + ',' + Math.abs(tenths % 10) + ' МБ';
}

export function countText(count, forms) {
    return groupedNumber(count) + ' ' + pluralOf(count, forms);
}

// "41 203 места в 9 812 объектах": places (references, lines) and the objects that hold them.
export function placesInObjects(places, objects) {
    return countText(places, ['место', 'места', 'мест']) + ' в ' + countText(objects, ['объекте', 'объектах', 'объектах']);
}
