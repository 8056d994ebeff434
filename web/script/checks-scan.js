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
    // Group 1: a nesting keyword, the whole first word of its line.
    let pattern = '(?:^|\\n)[' + scanSpace + ']*(?:(' + scanNesting + ')(?=[' + scanSpace + '\\n]|$)';
    if (referenceLines === 'all') {
        // Group 2: an element whose type (its words after the name) begins with ВЫБОР; group 3:
        // that type, to the line's end.
        pattern += '|(' + ['ПОЛЕ', 'ИЗМЕРЕНИЕ', 'РЕСУРС', 'КОЛОНКА', 'СУБКОНТО', 'ПАРАМЕТР', 'ДОСТУП', 'РОЛЬ']
            .map(anyLetterCase).join('|') + ') [' + scanSpace + ']*[^' + scanSpace + '\\n]+[' + scanSpace +
            ']+(ВЫБОР[^\\n]*)';
    }
    else {
        pattern += '|(?!)()()'; // groups 2 and 3, never matched: the groups keep their numbers
    }
    // Group 4: a keyword whose name is a reference; group 5: that name, its first word.
    const named = referenceLines === 'all' ? ['ДВИЖЕНИЕ', 'ВВОД_НА_ОСНОВАНИИ', 'ВЫЗВАТЬ'] : ['ВЫЗВАТЬ'];
    if (referenceLines !== 'none') {
        pattern += '|(' + named.map(anyLetterCase).join('|') + ') [' + scanSpace + ']*([^' + scanSpace + '\\n]+)';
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

// A movement's type, when it begins with ВЫБОР: the rest of its line after the register's name.
function movementChoice(content, from) {
    let end = content.indexOf('\n', from);
    if (end < 0) end = content.length;
    while (from < end && isStructureSpace(content.charCodeAt(from))) from++;
    return content.startsWith('ВЫБОР', from) ? choiceReference(typeOfWords(content.slice(from, end))) : null;
}

// Reads one content: { nestingFails, references } where references is the flat list kind,
// offset of the line's start, target name, kind, ... and nestingFails tells that a closer stands
// at the block's own level or a construct stays open, or that a line may be over the bound.
function scanContent(content, type) {
    if (!content) return { nestingFails: false, references: noReferences };
    const pattern = type === 'ШАБЛОН' ? scanNestingOnly : type === 'ПРОЦЕДУРА' ? scanCalls : scanAll;
    let references = noReferences;
    let depth = 1;
    let deepest = 1;
    let fails = false;
    pattern.lastIndex = 0;
    let match;
    while ((match = pattern.exec(content)) !== null) {
        const keyword = match[1];
        if (keyword !== undefined) {
            if (keyword.charCodeAt(0) === 0x41a /* К: the closers */) {
                if (depth === 1) fails = true;
                else depth--;
            } else if (++depth > deepest) {
                deepest = depth;
            }
            continue;
        }
        const lineStart = match.index === 0 && content.charCodeAt(0) !== 0x0a ? 0 : match.index + 1;
        let kind;
        let target;
        if (match[2] !== undefined) {
            const choice = choiceReference(typeOfWords(match[3]));
            if (choice === null) continue;
            [kind, target] = choice;
        } else {
            // ВЫЗВАТЬ 7 letters, ВВОД_НА_ОСНОВАНИИ 17, ДВИЖЕНИЕ 8.
            const length = match[4].length;
            kind = length === 7 ? callKind : length === 17 ? basisKind : movementKind;
            target = kind === callKind ? referenceTarget(match[5], callKind) : match[5];
            if (kind === movementKind) {
                const choice = movementChoice(content, match.index + match[0].length);
                if (choice !== null) {
                    if (references === noReferences) references = [];
                    references.push(choice[0], lineStart, choice[1]);
                }
            }
            if (target === '') continue;
        }
        if (references === noReferences) references = [];
        references.push(kind, lineStart, target);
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
