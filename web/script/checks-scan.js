// One pass over a block's content that gives both its structure verdict and its references. A
// configuration of tens of thousands of blocks holds over a million lines, too many to walk one
// by one in script; a regular expression finds the few lines that matter (nesting keywords and
// reference lines) in native code. Only a block whose nesting goes wrong, or that may hold a line
// over the bound, is then walked line by line (contentProblems) for the exact problems.
//
// The lines found follow the rules of their readers: nesting keywords as the service's reader
// sees them (the whole first word after leading white space, with letter case), reference lines
// as parseStructure reads them (the keyword is the text before the first space, in any letter
// case; the name its first word after that; the type the other words).

const scanSpace = '\\t\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const scanNesting = 'ТАБЛИЧНАЯЧАСТЬ|ЛОГИКА|ПРИ|ЕСЛИ|ПОПЫТКА|ЦИКЛ|ГРУППА|API_ЭНДПОИНТ|' +
    'КОНЕЦ(?:_РОЛИ|_ПОЛЬЗОВАТЕЛЯ|_ЭНДПОИНТА|_ПОПЫТКИ|_РАСПИСАНИЯ)?';

// A keyword in any letter case, as a pattern.
function anyLetterCase(word) {
    return [...word].map((letter) => (letter.toLowerCase() === letter ? letter : '[' + letter + letter.toLowerCase() + ']')).join('');
}

function scanPattern(referenceLines) {
    // A nesting keyword, the whole first word of its line.
    let pattern = '(?:^|\\n)[' + scanSpace + ']*(?:(?:' + scanNesting + ')(?=[' + scanSpace + '\\n]|$)';
    if (referenceLines === 'all') {
        // An element whose type (its words after the name) begins with ВЫБОР.
        pattern += '|(?:' + ['ПОЛЕ', 'ИЗМЕРЕНИЕ', 'РЕСУРС', 'КОЛОНКА', 'СУБКОНТО', 'ПАРАМЕТР', 'ДОСТУП', 'РОЛЬ', 'ДВИЖЕНИЕ']
            .map(anyLetterCase).join('|') + ') [' + scanSpace + ']*[^' + scanSpace + '\\n]+[' + scanSpace + ']+ВЫБОР';
    }
    // A keyword whose name is a reference, with a name.
    const named = referenceLines === 'all' ? ['ДВИЖЕНИЕ', 'ВВОД_НА_ОСНОВАНИИ', 'ВЫЗВАТЬ'] : ['ВЫЗВАТЬ'];
    if (referenceLines !== 'none') {
        pattern += '|(?:' + named.map(anyLetterCase).join('|') + ') [' + scanSpace + ']*[^' + scanSpace + '\\n]';
    }
    return new RegExp(pattern + ')', 'g');
}

// Templates hold no references; procedures only calls.
const scanAll = scanPattern('all');
const scanCalls = scanPattern('calls');
const scanNestingOnly = scanPattern('none');

// The type as parseStructure gives it: the words joined by single spaces.
function typeOfWords(text) {
    const trimmed = trimStructureSpace(text);
    return /[\t\n\v\f\r\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]| {2}/.test(trimmed)
        ? trimmed.split(structureGaps).join(' ') : trimmed;
}

// The end of the word that starts at `from` (at white space or `end`).
function wordEnd(content, from, end) {
    while (from < end && !isStructureSpace(content.charCodeAt(from))) from++;
    return from;
}

function skipSpace(content, from, end) {
    while (from < end && isStructureSpace(content.charCodeAt(from))) from++;
    return from;
}

// Adds the references of a line that the pattern found: `start` is its first word (an element
// keyword in any letter case, followed by a space), `end` the end of the line.
function lineReferences(content, lineStart, start, end, add) {
    const space = content.indexOf(' ', start);
    const nameStart = skipSpace(content, space + 1, end);
    const nameEnd = wordEnd(content, nameStart, end);
    // The pattern found one of its keywords; those whose name is the reference are told apart
    // by length and first letter: ВЫЗВАТЬ 7, ВВОД_НА_ОСНОВАНИИ 17, ДВИЖЕНИЕ 8 with Д (СУБКОНТО and
    // ПАРАМЕТР are 8 too). ДВИЖЕНИЕ is also an element with a type.
    const wordLength = space - start;
    const first = content.charCodeAt(start);
    if (wordLength === 7 && (first === 0x412 || first === 0x432)) {
        add(callKind, lineStart, referenceTarget(content.slice(nameStart, nameEnd), callKind));
        return;
    }
    if (wordLength === 17) {
        add(basisKind, lineStart, content.slice(nameStart, nameEnd));
        return;
    }
    if (wordLength === 8 && (first === 0x414 || first === 0x434)) {
        add(movementKind, lineStart, content.slice(nameStart, nameEnd));
    }
    const typeStart = skipSpace(content, nameEnd, end);
    if (content.startsWith('ВЫБОР', typeStart)) {
        const choice = choiceReference(typeOfWords(content.slice(typeStart, end)));
        if (choice !== null) add(choice[0], lineStart, choice[1]);
    }
}

// Reads one content: { nestingFails, references } where references is the flat list kind,
// offset of the line's start, target name, kind, ... and nestingFails tells that a closer stands
// at the block's own level or a construct stays open, or that a line may be over the bound.
// The pattern is only tested, never asked for its groups: the lines it finds are read here, which
// allocates far less than a match object per line.
function scanContent(content, type) {
    if (!content) return { nestingFails: false, references: noReferences };
    const pattern = type === 'ШАБЛОН' ? scanNestingOnly : type === 'ПРОЦЕДУРА' ? scanCalls : scanAll;
    let references = noReferences;
    const add = (kind, offset, target) => {
        if (target === '') return;
        if (references === noReferences) references = [];
        references.push(kind, offset, target);
    };
    let depth = 1;
    let deepest = 1;
    let fails = false;
    pattern.lastIndex = 0;
    while (pattern.test(content)) {
        const found = pattern.lastIndex;
        const lineStart = content.lastIndexOf('\n', found - 1) + 1;
        const start = skipSpace(content, lineStart, found);
        let end = content.indexOf('\n', found);
        if (end < 0) end = content.length;
        const keyword = nestingKeywordAt(content, start, end);
        if (keyword === null) {
            while (end > start && isStructureSpace(content.charCodeAt(end - 1))) end--;
            lineReferences(content, lineStart, start, end, add);
        } else if (keyword.effect === nestingCloses) {
            if (depth === 1) fails = true;
            else depth--;
        } else if (++depth > deepest) {
            deepest = depth;
        }
        pattern.lastIndex = end;
    }
    // A line over the bound needs more than 65,535 / 3 UTF-16 units, less its indentation.
    const mayBeLong = content.length * 3 + 4 * deepest > lineByteBound;
    return { nestingFails: fails || depth > 1 || mayBeLong, references };
}

// The structure problems and references of one record, as findBlockProblems and the reference
// rules give them.
function scanRecord(record) {
    const type = record.type || '';
    if (type === 'EOF_COMMENTS') return { problems: findBlockProblems(record), references: noReferences };
    const scan = scanContent(record.content, type);
    const problems = [];
    const header = headerProblem(record);
    if (header !== null) problems.push(header);
    const comments = record.comments || '';
    if (comments.length * 3 + 2 > lineByteBound) commentProblems(comments, problems);
    if (scan.nestingFails) contentProblems(record.content, type === 'ШАБЛОН', problems);
    return { problems, references: scan.references };
}

// The line (from 1) at which a reference's offset stands in its content.
function lineAtOffset(content, offset) {
    let line = 1;
    for (let at = content.indexOf('\n'); at >= 0 && at < offset; at = content.indexOf('\n', at + 1)) line++;
    return line;
}
