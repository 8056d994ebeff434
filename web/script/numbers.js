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

// One formatter for every number: toLocaleString makes a new one at each call, which costs more than
// the digits when a panel shows hundreds of counts.
const russianDigits = new Intl.NumberFormat('ru-RU');

export function groupedNumber(count) {
    return russianDigits.format(count);
}

export function countText(count, forms) {
    return groupedNumber(count) + ' ' + pluralOf(count, forms);
}

// "41 203 места в 9 812 объектах": places (references, lines) and the objects that hold them.
export function placesInObjects(places, objects) {
    return countText(places, ['место', 'места', 'мест']) + ' в ' + countText(objects, ['объекте', 'объектах', 'объектах']);
}
