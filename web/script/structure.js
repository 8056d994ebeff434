// The content structure reader (parseStructure), shared by the category cards and the preview.

// Reading a block's content for display. One line at a time: the first word names the element,
// the rest gives its name and type. Nesting is not followed, except that in a МЕНЮ block a bare
// КОНЕЦ ends the ГРУППА before it.
const keywords = [
    'ПОЛЕ', 'ИЗМЕРЕНИЕ', 'РЕСУРС', 'КОЛОНКА', 'СУБКОНТО', 'ТАБЛИЧНАЯЧАСТЬ', 'СЧЕТ', 'ПАРАМЕТР',
    'ЗАПРОС', 'ДВИЖЕНИЕ', 'КНОПКА', 'ДОСТУП', 'ОГРАНИЧЕНИЕ_ДОСТУПА', 'API_ЭНДПОИНТ', 'МЕТОД',
    'ОБЪЕКТ', 'КРОН', 'ВЫЗВАТЬ', 'ВВОД_НА_ОСНОВАНИИ', 'ПАРОЛЬ', 'ПОЛНОЕ_ИМЯ', 'ЭЛЕКТРОННАЯ_ПОЧТА',
    'ТЕЛЕФОН', 'РОЛЬ', 'ГРУППА',
];

// How each element keyword turns its rest into a name and a type: 'split' cuts off the first
// word as the name; the others keep the whole rest as the name with a fixed type.
const structureNaming = new Map(keywords.map((word) => [word, { name: 'rest', type: '' }]));
for (const word of ['ПОЛЕ', 'ИЗМЕРЕНИЕ', 'РЕСУРС', 'КОЛОНКА', 'СУБКОНТО', 'ПАРАМЕТР', 'ДОСТУП',
                    'ДВИЖЕНИЕ', 'РОЛЬ']) {
    structureNaming.set(word, { name: 'split', type: '' });
}
for (const word of ['ГРУППА', 'ПАРОЛЬ', 'ПОЛНОЕ_ИМЯ', 'ЭЛЕКТРОННАЯ_ПОЧТА', 'ТЕЛЕФОН']) {
    structureNaming.set(word, { name: 'rest', type: 'СТРОКА' });
}
structureNaming.set('ТАБЛИЧНАЯЧАСТЬ', { name: 'rest', type: '[ТАБЛИЦА]' });

// White space as the configuration file's reader knows it (a byte-order mark is none).
const structureGaps = /[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/;

function isStructureSpace(code) {
    return code === 0x20 || (code >= 0x09 && code <= 0x0d) || code === 0x85 || code === 0xa0 || code === 0x1680 ||
        (code >= 0x2000 && code <= 0x200a) || code === 0x2028 || code === 0x2029 || code === 0x202f ||
        code === 0x205f || code === 0x3000;
}

// Trims by scanning from both ends: a pattern anchored at the end would take quadratic time on
// a long run of spaces inside a line.
function trimStructureSpace(text) {
    let start = 0;
    let end = text.length;
    while (start < end && isStructureSpace(text.charCodeAt(start))) start++;
    while (end > start && isStructureSpace(text.charCodeAt(end - 1))) end--;
    return start === 0 && end === text.length ? text : text.slice(start, end);
}

function parseStructure(content, blockType) {
    if (!content) return [];
    if (blockType === 'ПРОЦЕДУРА') return [{ kind: 'CODE', name: '', type: content }];
    if (blockType === 'ШАБЛОН') return [{ kind: 'HTML', name: '', type: content }];

    // A group's cards read thousands of blocks, most of whose lines are no element: the lines are
    // walked by position, and only the first word of a line is cut out before it is known.
    const entries = [];
    const length = content.length;
    let next = 0;
    while (next <= length) {
        let end = content.indexOf('\n', next);
        if (end < 0) end = length;
        let start = next;
        next = end + 1;
        while (start < end && isStructureSpace(content.charCodeAt(start))) start++;
        while (end > start && isStructureSpace(content.charCodeAt(end - 1))) end--;
        if (start === end || content.charCodeAt(start) === 0x23 /* # */) continue;
        // Only a space ends the keyword: "ПОЛЕ\tИмя" is one unknown word.
        let space = content.indexOf(' ', start);
        if (space >= end) space = -1;
        const word = content.slice(start, space < 0 ? end : space);
        let kind = word;
        let naming = structureNaming.get(word);
        if (naming === undefined) {
            kind = word.toUpperCase();
            naming = structureNaming.get(kind);
        }
        if (naming === undefined) {
            if (kind === 'КОНЕЦ' && blockType === 'МЕНЮ') {
                entries.push({ kind: 'КОНЕЦ_ГРУППЫ', name: '', type: '' });
            }
            continue;
        }
        const rest = space < 0 ? '' : trimStructureSpace(content.slice(space + 1, end));
        if (naming.name === 'split') {
            const words = rest === '' ? [''] : rest.split(structureGaps);
            const type = words.slice(1).join(' ');
            entries.push({ kind, name: words[0], type: type === '' ? 'СТРОКА/АВТО' : type });
        } else {
            entries.push({ kind, name: rest, type: naming.type });
        }
    }
    return entries;
}
