// The check panel's groups read directly: their counts in words, the groups of references to
// objects that do not exist with their places, kept up to date change by change (and the same as
// built anew), built in slices; structure problems and shared names; the kinds to narrow them to.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import { duplicateGroups, groupShown, groupTitle, missingTotals, placesOf, referenceGroups, referenceGroupsProgress, remarkKinds,
    structureGroups, updateReferenceGroups } from '../../web/script/check-groups.js';
import { checkStructureOfAll, forgetBlockCheck, readReferencesOfAll, updateBlockCheck }
    from '../../web/script/checks-index.js';
import { placesInObjects } from '../../web/script/numbers.js';
import { blocks, createBlock, deleteBlock, findBlock, replaceAll, subscribe, updateBlocks } from '../../web/script/store.js';

// The checks follow each change of the list as the page's own run does.
subscribe((change) => {
    if (change.kind !== 'changed') return;
    for (const block of change.removed) forgetBlockCheck(block);
    for (const block of change.changed) updateBlockCheck(block);
});

function load(list) {
    replaceAll(list.map((block, index) => ({ id: index + 1, comments: '', content: '', ...block })), 'loaded', null);
    checkStructureOfAll();
    readReferencesOfAll();
}

// The groups of references as the panel words them, with their places: "where:line".
function referenceGroupsShown() {
    assert.equal(updateReferenceGroups(Infinity), true);
    return referenceGroups().map((group) => {
        const title = groupTitle(group);
        return [title.what + ': ' + title.count,
                placesOf(group, Infinity).map((place) => place.block.name + ':' + place.line).join(' ')];
    });
}

describe('counts in words', () => {
    test('places and objects take the forms their numbers ask for, digits grouped', () => {
        const cases = [
            [1, 1, '1 место в 1 объекте'],
            [2, 2, '2 места в 2 объектах'],
            [5, 3, '5 мест в 3 объектах'],
            [11, 11, '11 мест в 11 объектах'],
            [14, 12, '14 мест в 12 объектах'],
            [21, 21, '21 место в 21 объекте'],
            [24, 101, '24 места в 101 объекте'],
            [111, 111, '111 мест в 111 объектах'],
            [41203, 9812, '41\u00a0203 места в 9\u00a0812 объектах'],
            [1000001, 1000, '1\u00a0000\u00a0001 место в 1\u00a0000 объектах'],
        ];
        for (const [places, objects, text] of cases) assert.equal(placesInObjects(places, objects), text);
    });
});

describe('references to objects that do not exist', () => {
    beforeEach(() => {
        load([
            { type: 'ДОКУМЕНТ', name: 'Приход', content: 'ПОЛЕ Товар ВЫБОР Справочник.Номенклатура\n' +
                'ПОЛЕ Склад ВЫБОР Склады\nДВИЖЕНИЕ Остатки ПРИХОД\nКОЛОНКА Товар ВЫБОР Справочник.Номенклатура\n' },
            { type: 'КОЛЛЕКЦИЯ', name: 'Склады', content: 'ПОЛЕ Адрес СТРОКА\n' },
            { type: 'ДОКУМЕНТ', name: 'Расход', content: 'ПОЛЕ Товар ВЫБОР Справочник.Номенклатура\n' +
                'ПОЛЕ Валюта ВЫБОР Валюты\nВВОД_НА_ОСНОВАНИИ Приход\nВВОД_НА_ОСНОВАНИИ Заказ\n' },
            { type: 'ПРОЦЕДУРА', name: 'Пересчет', content: 'ВЫЗВАТЬ Проверить\n' },
        ]);
    });

    test('grouped by what is missing and its name; the larger groups first, then as they come in the list', () => {
        assert.deepEqual(referenceGroupsShown(), [
            ['нет справочника «Номенклатура»: 3 места в 2 объектах', 'Приход:1 Приход:4 Расход:1'],
            ['нет регистра «Остатки»: 1 место в 1 объекте', 'Приход:3'],
            // Валюты is an object the system has itself: no remark.
            ['нет документа «Заказ»: 1 место в 1 объекте', 'Расход:4'],
            ['нет процедуры «Проверить»: 1 место в 1 объекте', 'Пересчет:1'],
        ]);
        const [largest] = referenceGroups();
        assert.deepEqual(placesOf(largest, 2).map((place) => [place.block.name, place.line, place.what]),
                         [['Приход', 1, 'нет справочника «Номенклатура»'], ['Приход', 4, 'нет справочника «Номенклатура»']]);
    });

    test('follow each change: objects created, renamed, edited and deleted', () => {
        referenceGroupsShown();
        createBlock('КОЛЛЕКЦИЯ', 'Номенклатура');
        updateBlocks([{ block: findBlock(2), values: { name: 'Склад', content: 'ДВИЖЕНИЕ Остатки\n' } }]);
        updateBlocks([{ block: findBlock(4), values: { content: 'ВЫЗВАТЬ Проверить\nВЫЗВАТЬ Пересчет\n' } }]);
        assert.deepEqual(referenceGroupsShown(), [
            ['нет регистра «Остатки»: 2 места в 2 объектах', 'Приход:3 Склад:1'],
            ['нет справочника или документа «Склады»: 1 место в 1 объекте', 'Приход:2'],
            ['нет документа «Заказ»: 1 место в 1 объекте', 'Расход:4'],
            ['нет процедуры «Проверить»: 1 место в 1 объекте', 'Пересчет:1'],
        ]);
        deleteBlock(1);
        assert.deepEqual(referenceGroupsShown(), [
            ['нет регистра «Остатки»: 1 место в 1 объекте', 'Склад:1'],
            ['нет документа «Приход»: 1 место в 1 объекте', 'Расход:3'],
            ['нет документа «Заказ»: 1 место в 1 объекте', 'Расход:4'],
            ['нет процедуры «Проверить»: 1 место в 1 объекте', 'Пересчет:1'],
        ]);
    });

    test('are built in slices after a full run, and a change meanwhile starts them again', () => {
        const many = Array.from({ length: 2000 }, (_, index) => ({ type: 'ДОКУМЕНТ', name: 'Д' + index,
            content: 'ПОЛЕ Товар ВЫБОР Номенклатура\nДВИЖЕНИЕ Остатки' + (index % 3) + '\n' }));
        load(many);
        assert.equal(updateReferenceGroups(0), false);
        const progress = referenceGroupsProgress();
        assert.ok(progress > 0 && progress < 1, String(progress));
        assert.equal(updateReferenceGroups(0), false);
        const further = referenceGroupsProgress();
        assert.ok(further > progress);
        updateBlocks([{ block: findBlock(1), values: { content: 'ПОЛЕ Товар ВЫБОР Номенклатура2\n' } }]);
        assert.equal(updateReferenceGroups(0), false);
        assert.ok(referenceGroupsProgress() < further, 'started again');
        let slices = 1;
        while (!updateReferenceGroups(0)) slices++;
        assert.ok(slices > 10, String(slices));
        assert.equal(referenceGroupsProgress(), null);
        assert.deepEqual(referenceGroupsShown().map(([title]) => title), [
            'нет справочника или документа «Номенклатура»: 1\u00a0999 мест в 1\u00a0999 объектах',
            'нет регистра «Остатки1»: 667 мест в 667 объектах',
            'нет регистра «Остатки2»: 666 мест в 666 объектах',
            'нет регистра «Остатки0»: 666 мест в 666 объектах',
            'нет справочника или документа «Номенклатура2»: 1 место в 1 объекте',
        ]);
    });

    test('kept change by change, they are the groups built anew', () => {
        // Names come and go, contents name them and stop: after every change the groups kept equal
        // those of a full run.
        const names = ['А', 'Б', 'В', 'Г'];
        load(names.map((name) => ({ type: 'КОЛЛЕКЦИЯ', name, content: '' })));
        referenceGroupsShown();
        let state = 7;
        const next = (count) => { // xorshift32
            state ^= state << 13;
            state ^= state >>> 17;
            state ^= state << 5;
            return (state >>> 0) % count;
        };
        for (let round = 0; round < 150; round++) {
            const block = blocks[next(blocks.length)];
            const action = next(3);
            if (action === 0) {
                updateBlocks([{ block, values: { name: names[next(4)] + (next(2) ? '' : 'x') } }]);
            } else if (action === 1) {
                const lines = Array.from({ length: next(4) }, () => `ПОЛЕ П ВЫБОР ${names[next(4)]}${next(2) ? '' : 'x'}\n`);
                updateBlocks([{ block, values: { content: lines.join('') } }]);
            } else {
                deleteBlock(block.id);
                const created = createBlock('КОЛЛЕКЦИЯ', names[next(4)]);
                updateBlocks([{ block: created, values: { content: `ДВИЖЕНИЕ ${names[next(4)]}\n` } }]);
            }
            const kept = referenceGroupsShown();
            readReferencesOfAll();
            assert.deepEqual(referenceGroupsShown(), kept, `round ${round}`);
        }
    });
});

describe('structure problems and shared names', () => {
    test('grouped by reason, and by type and name', () => {
        load([
            { type: 'ДОКУМЕНТ', name: 'А', content: 'ЛОГИКА\n' },
            { type: 'ДОКУМЕНТ', name: 'Б', content: 'КОНЕЦ\n' },
            { type: 'ДОКУМЕНТ', name: 'В', content: 'ПОЛЕ Х СТРОКА\nЛОГИКА\n' },
            { type: 'ДОКУМЕНТ', name: 'А', content: '' },
            { type: 'ЖУРНАЛ', name: 'А', content: '' },
            { type: 'КОЛЛЕКЦИЯ', name: 'Б', content: '' },
            { type: 'КОЛЛЕКЦИЯ', name: 'Б', content: '' },
            { type: 'КОЛЛЕКЦИЯ', name: 'Б', content: '' },
        ]);
        const shown = (groups) => groups.map((group) => {
            const title = groupTitle(group);
            return [title.what + ': ' + title.count,
                    placesOf(group, Infinity).map((place) => `${place.block.id}:${place.line}:${place.what}`)];
        });
        assert.deepEqual(shown(structureGroups()), [
            ['ЛОГИКА без закрывающего слова КОНЕЦ: 2 объекта',
             ['1:1:ЛОГИКА без закрывающего слова КОНЕЦ', '3:2:ЛОГИКА без закрывающего слова КОНЕЦ']],
            ['КОНЕЦ без открывающего слова: 1 объект', ['2:1:КОНЕЦ без открывающего слова']],
        ]);
        assert.deepEqual(shown(duplicateGroups()), [
            ['КОЛЛЕКЦИЯ «Б»: 3 объекта с этим именем', ['6:null:то же имя у 3 объектов типа КОЛЛЕКЦИЯ',
                                                        '7:null:то же имя у 3 объектов типа КОЛЛЕКЦИЯ',
                                                        '8:null:то же имя у 3 объектов типа КОЛЛЕКЦИЯ']],
            ['ДОКУМЕНТ «А»: 2 объекта с этим именем', ['1:null:то же имя у 2 объектов типа ДОКУМЕНТ',
                                                      '4:null:то же имя у 2 объектов типа ДОКУМЕНТ']],
        ]);
    });
});

describe('kinds of remark', () => {
    test('each section and each thing missing, with their counts; a kind narrows the groups', () => {
        load([
            { type: 'ДОКУМЕНТ', name: 'А', content: 'ЛОГИКА\nПОЛЕ Х ВЫБОР Справочник.Н\nДВИЖЕНИЕ Р\nДВИЖЕНИЕ Р\nДВИЖЕНИЕ Р2\n' },
            { type: 'ДОКУМЕНТ', name: 'А', content: '' },
        ]);
        updateReferenceGroups(Infinity);
        const sections = { structure: structureGroups(), dangling: referenceGroups(), duplicates: duplicateGroups() };
        assert.deepEqual(remarkKinds(sections, missingTotals()).map((kind) => [kind.value, kind.count]), [
            ['', 7],
            ['structure', 1],
            ['dangling', 4],
            ['missing:нет регистра', 3],
            ['missing:нет справочника', 1],
            ['duplicates', 2],
        ]);
        const all = [...sections.structure, ...sections.dangling, ...sections.duplicates];
        const narrowed = (kind) => all.filter((group) => groupShown(group, kind)).map((group) => groupTitle(group).what);
        assert.equal(narrowed('').length, 5);
        assert.deepEqual(narrowed('dangling'), ['нет регистра «Р»', 'нет справочника «Н»', 'нет регистра «Р2»']);
        assert.deepEqual(narrowed('missing:нет регистра'), ['нет регистра «Р»', 'нет регистра «Р2»']);
        assert.deepEqual(narrowed('structure'), ['ЛОГИКА без закрывающего слова КОНЕЦ']);
        assert.deepEqual(narrowed('duplicates'), ['ДОКУМЕНТ «А»']);
    });
});
