// Structure checks in the page: the rules the service's save guard applies, mirrored in the page
// (same order, same texts, checked against the service itself on a table of cases and on
// generated lists), shown under the content field while typing, after the load in the sidebar's
// count and list and as the tree's mark; an export with problems left is not sent, and an export
// the service refuses all the same (422) shows its reason and opens the block it names at its line.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { fillContent, recordRequests, sessionForFile, treeItem, waitForChecks } from './harness.mjs';
import { caretInContent, checkEntry, checkSummary, fieldProblems, readCheckPanel, treeMark } from './checks-page.mjs';
import { structureProblemsOf } from '../../web/script/checks-scan.js';
import { describeBlockProblem, findBlockProblems } from '../../web/script/checks-structure.js';

// The last block is still open when the file ends: the reader keeps it with its content as read,
// and that content would not load back as the same block.
const config = `КОЛЛЕКЦИЯ Контрагенты
    ПОЛЕ Имя СТРОКА
КОНЕЦ

ПРОЦЕДУРА Пересчет
    ЛОГИКА
        ЕСЛИ x > 1
            ВЫЗВАТЬ Б()
        КОНЕЦ
    КОНЕЦ
КОНЕЦ

ДОКУМЕНТ Хвост
    ПОЛЕ Номер СТРОКА
    ЛОГИКА
        ПРИ СОЗДАНИИ
`;
const tailProblem = 'Блок ДОКУМЕНТ «Хвост» (id 3), строка 2 содержимого: ЛОГИКА без закрывающего слова КОНЕЦ';
const failureText = '❌ Ошибка при сохранении конфигурации';

const session = sessionForFile({ config });

const x = (count) => 'x'.repeat(count);

// One record each: its texts and the service's reason for it (null: it loads back as it is).
const ruleCases = [
    ['balanced content', { content: 'ЛОГИКА\n    ПРИ СОЗДАНИИ\n    КОНЕЦ\nКОНЕЦ\n' }, null],
    ['an opener left open: the outermost is named at its line',
     { content: 'ПОЛЕ А\nЛОГИКА\n    ЕСЛИ x > 1\n        ВЫЗВАТЬ Б()\nКОНЕЦ\n' }, [2, 'ЛОГИКА без закрывающего слова КОНЕЦ']],
    ['a closer with nothing open', { content: 'ПОЛЕ А\nКОНЕЦ\nПОЛЕ Б\n' }, [2, 'КОНЕЦ без открывающего слова']],
    ['any closer at the block\'s own level', { content: '  КОНЕЦ_РОЛИ  \n' }, [1, 'КОНЕЦ_РОЛИ без открывающего слова']],
    ['the closer named by the opener', { content: 'ПОПЫТКА\n' }, [1, 'ПОПЫТКА без закрывающего слова КОНЕЦ_ПОПЫТКИ']],
    ['an endpoint', { content: 'API_ЭНДПОИНТ "/x"\nМЕТОД GET\n' }, [1, 'API_ЭНДПОИНТ без закрывающего слова КОНЕЦ_ЭНДПОИНТА']],
    ['the construct opened after the first closed', { content: 'ЛОГИКА\nКОНЕЦ\n\nЦИКЛ\n' }, [4, 'ЦИКЛ без закрывающего слова КОНЕЦ']],
    ['keywords count with letter case and as whole words only',
     { content: 'логика\nКОНЕЦ;\nЛОГИКА\u200b\n# КОНЕЦ\nКонец\n' }, null],
    ['white space of the file format separates words', { content: '\u00a0ЛОГИКА\tx\n\u3000КОНЕЦ\u2003\n' }, null],
    ['a tab after a closer', { content: 'КОНЕЦ\tx\n' }, [1, 'КОНЕЦ без открывающего слова']],
    ['CR LF line ends', { content: 'ЛОГИКА\r\nКОНЕЦ\r\n' }, null],
    ['a template is read with the same nesting', { type: 'ШАБЛОН', content: '<p>\nЕСЛИ оплачено\n</p>\n\r\n' },
     [2, 'ЕСЛИ без закрывающего слова КОНЕЦ']],
    ['a line break in the name', { name: 'А\nБ', content: 'КОНЕЦ\n' }, [null, 'в имени есть перевод строки']],
    ['a type that is no opener', { type: 'ПОЛЕ' }, [null, 'неизвестный тип блока']],
    ['a nested opener as type', { type: 'ЕСЛИ', content: 'ЦИКЛ\nКОНЕЦ\n' }, null],
    ['an empty type', { type: '' }, [null, 'тип блока не указан']],
    ['a line at the bound with its indentation', { content: x(65531) + '\n' }, null],
    ['a line over the bound with its indentation', { content: 'ПОЛЕ А\n' + x(65532) + '\n' },
     [2, 'слишком длинная строка (больше 65535 байт)']],
    ['bytes, not characters, count', { content: 'ж'.repeat(32766) + '\n' }, [1, 'слишком длинная строка (больше 65535 байт)']],
    ['deeper lines are indented more', { content: 'ЛОГИКА\n' + x(65527) + '\nКОНЕЦ\n' }, null],
    ['deeper lines over the bound', { content: 'ЛОГИКА\n' + x(65528) + '\nКОНЕЦ\n' }, [2, 'слишком длинная строка (больше 65535 байт)']],
    ['a template line counts as it stands', { type: 'ШАБЛОН', content: x(65535) + '\n' }, null],
    ['a template line over the bound', { type: 'ШАБЛОН', content: x(65536) + '\n' }, [1, 'слишком длинная строка (больше 65535 байт)']],
    ['a comment line with "# " added over the bound', { comments: 'а\n' + x(65534) },
     [null, 'строка 2 комментариев слишком длинная (больше 65535 байт)']],
    ['a comment line that keeps its "#"', { comments: '#' + x(65534) }, null],
    ['a header over the bound', { name: x(65535 - 'ДОКУМЕНТ '.length + 1) }, [null, 'заголовок слишком длинный (больше 65535 байт)']],
    ['trailing comments with a name', { type: 'EOF_COMMENTS', name: 'хвост' },
     [null, 'имя служебной записи EOF_COMMENTS не записывается в файл']],
    ['trailing comments with content', { type: 'EOF_COMMENTS', name: '', content: 'ПОЛЕ А\n' },
     [null, 'содержимое служебной записи EOF_COMMENTS не записывается в файл']],
    ['trailing comments of white space only', { type: 'EOF_COMMENTS', name: ' ', content: '\n', comments: '# конец' }, null],
];

function record(fields, id = 1) {
    return { id, type: 'ДОКУМЕНТ', name: 'Д', comments: '', content: '', ...fields };
}

// The page's verdict on each list: the service's reason text, the position and the line of the
// first record with a problem, or null; and whether the quick scan of the full run agrees with
// the exact walk on every record. The page's checking modules hold no state and touch no document:
// they run here as they run in the page.
async function pageVerdicts(lists) {
    return lists.map((list) => {
        const scanAgrees = list.every((each) => JSON.stringify(structureProblemsOf(each)) ===
                                                JSON.stringify(findBlockProblems(each)));
        for (let index = 0; index < list.length; index++) {
            const problems = findBlockProblems(list[index]);
            if (problems.length > 0) {
                return { scanAgrees, index, line: problems[0].line,
                         reason: problems[0].reason, text: describeBlockProblem(list[index], problems[0]) };
            }
        }
        return { scanAgrees, index: null };
    });
}

async function serviceVerdict(list) {
    const response = await fetch(new URL('/api/save', session.server.url), {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(list),
    });
    const text = (await response.text()).trim();
    if (response.status === 200) return { index: null };
    assert.equal(response.status, 422, text);
    const line = response.headers.get('X-Block-Line');
    return { index: Number(response.headers.get('X-Block-Index')), line: line === null ? null : Number(line), text };
}

// A small deterministic generator (the same lists on every run).
function generator(seed) {
    let state = seed;
    const next = () => {
        state = (state * 1103515245 + 12345) % 2147483648;
        return state / 2147483648;
    };
    return { pick: (items) => items[Math.floor(next() * items.length)], chance: (share) => next() < share };
}

// Lines of nested constructs, mostly balanced, with faults and look-alikes mixed in.
const openers = ['ЛОГИКА', 'ПРИ СОЗДАНИИ', 'ЕСЛИ x > 1', 'ПОПЫТКА', 'ЦИКЛ', '\tГРУППА "x"', 'API_ЭНДПОИНТ "/x"',
    'ТАБЛИЧНАЯЧАСТЬ Т', 'ПРИ\tЗАПИСИ', '\u00a0ЕСЛИ'];
const closers = ['КОНЕЦ', 'КОНЕЦ', 'КОНЕЦ_ПОПЫТКИ', 'КОНЕЦ_ЭНДПОИНТА', 'КОНЕЦ_РОЛИ', '\u00a0КОНЕЦ', 'КОНЕЦ\r', 'КОНЕЦ\tx'];
const plainLines = ['ПОЛЕ А СТРОКА', 'ПОЛЕ Б ВЫБОР Контрагенты', '# КОНЕЦ', '', '   ', 'логика', 'КОНЕЦ;', 'ВЫЗВАТЬ Б()',
    '<p>ЕСЛИ</p>', 'Конец', 'ЛОГИКА\u200b'];
const blockTypes = ['ДОКУМЕНТ', 'ДОКУМЕНТ', 'ШАБЛОН', 'РОЛЬ', 'ПРОЦЕДУРА', 'ЕСЛИ', 'МЕНЮ'];

function generatedContent(random) {
    const lines = [];
    let depth = 0;
    const length = random.pick([0, 1, 2, 4, 6, 9]);
    for (let line = 0; line < length; line++) {
        const indent = random.pick(['', '    ', '\t']);
        if (random.chance(0.25)) {
            lines.push(indent + random.pick(openers));
            depth++;
        } else if (depth > 0 ? random.chance(0.3) : random.chance(0.04)) {
            lines.push(indent + random.pick(closers));
            depth--;
        } else {
            lines.push(indent + random.pick(plainLines));
        }
    }
    // Most constructs are closed at the end, as a user would write them.
    while (depth > 0 && random.chance(0.8)) {
        lines.push(random.pick(closers));
        depth--;
    }
    return lines.length === 0 ? '' : lines.join('\n') + (random.chance(0.8) ? '\n' : '');
}

function generatedLists(count) {
    const random = generator(20261217);
    const lists = [];
    for (let each = 0; each < count; each++) {
        const list = [];
        const records = random.pick([1, 1, 2, 3]);
        for (let index = 0; index < records; index++) {
            list.push(record({
                type: random.chance(0.02) ? 'ПОЛЕ' : random.pick(blockTypes),
                name: random.chance(0.02) ? 'А\nБ' : 'Блок' + index,
                comments: random.chance(0.2) ? 'описание' : '',
                content: generatedContent(random),
            }, index + 1));
        }
        if (random.chance(0.2)) list.push(record({ type: 'EOF_COMMENTS', name: '', content: '', comments: '# хвост' }, records + 1));
        lists.push(list);
    }
    return lists;
}

describe('the rules of the save guard, mirrored in the page', () => {
    test('each rule gives the service\'s reason, line and text, and the service agrees', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            const lists = ruleCases.map(([, fields]) => [record(fields)]);
            const verdicts = await pageVerdicts(lists);
            for (let index = 0; index < ruleCases.length; index++) {
                const [label, , expected] = ruleCases[index];
                const verdict = verdicts[index];
                assert.ok(verdict.scanAgrees, `${label}: the full run's scan differs from the exact walk`);
                if (expected === null) {
                    assert.equal(verdict.index, null, `${label}: ${verdict.text}`);
                } else {
                    assert.deepEqual([verdict.line, verdict.reason], expected, label);
                }
                const service = await serviceVerdict(lists[index]);
                assert.deepEqual(service, verdict.index === null ? { index: null }
                    : { index: verdict.index, line: verdict.line, text: verdict.text }, `${label}: the service`);
            }
        });
    });

    test('on generated lists the page refuses exactly what the service refuses, naming the same block and line',
         async () => {
             await session.withEditor({ config }, async ({ page }) => {
                 const lists = generatedLists(250);
                 const verdicts = await pageVerdicts(lists);
                 let refused = 0;
                 for (let index = 0; index < lists.length; index++) {
                     const verdict = verdicts[index];
                     assert.ok(verdict.scanAgrees, `list ${index}: the full run's scan differs from the exact walk`);
                     const service = await serviceVerdict(lists[index]);
                     const expected = verdict.index === null ? { index: null }
                         : { index: verdict.index, line: verdict.line, text: verdict.text };
                     assert.deepEqual(service, expected, `list ${index}: ${JSON.stringify(lists[index])}`);
                     if (service.index !== null) refused++;
                 }
                 // Both outcomes are well represented, or the comparison would prove little.
                 assert.ok(refused > lists.length / 5 && refused < lists.length * 4 / 5, `refused ${refused} of ${lists.length}`);
             });
         });
});

describe('structure problems in the page', () => {
    test('after the load the sidebar counts the blocks with problems, the tree marks them, and the list opens each at its line',
         async () => {
             await session.withEditor({ config }, async ({ page }) => {
                 await waitForChecks(page);
                 assert.equal((await checkSummary(page)).structure, '⚠ Блоков с ошибками структуры: 1');
                 assert.equal(await treeMark(treeItem(page, 'Хвост')), '⚠');
                 assert.equal(await treeMark(treeItem(page, 'Контрагенты')), '');
                 assert.equal(await treeMark(treeItem(page, 'Пересчет')), '');

                 await page.click('#structure-summary');
                 const panel = await readCheckPanel(page);
                 assert.deepEqual(panel['Ошибки структуры (1)'], ['ДОКУМЕНТ Хвост · строка 2 | ЛОГИКА без закрывающего слова КОНЕЦ']);
                 await checkEntry(page, 'Хвост', 'ЛОГИКА').click();
                 assert.equal(await page.inputValue('#edit-name'), 'Хвост');
                 assert.deepEqual(await caretInContent(page), { line: 2, column: 0, collapsed: true, focused: true, visible: true });
                 assert.deepEqual(await fieldProblems(page), ['Строка 2: ЛОГИКА без закрывающего слова КОНЕЦ']);
             });
         });

    test('while typing the problems show under the field, the tree mark and the count follow, and a click finds the line',
         async () => {
             await session.withEditor({ config }, async ({ page }) => {
                 await waitForChecks(page);
                 await treeItem(page, 'Контрагенты').click();
                 assert.deepEqual(await fieldProblems(page), []);

                 await page.focus('#edit-content');
                 await page.keyboard.press('Control+End');
                 await page.keyboard.type('ЛОГИКА\n    ПРИ СОЗДАНИИ\n');
                 assert.deepEqual(await fieldProblems(page), ['Строка 2: ЛОГИКА без закрывающего слова КОНЕЦ']);
                 assert.equal(await treeMark(treeItem(page, 'Контрагенты')), '⚠');
                 assert.equal((await checkSummary(page)).structure, '⚠ Блоков с ошибками структуры: 2');

                 await page.keyboard.press('Control+Home');
                 await page.keyboard.type('КОНЕЦ\n');
                 assert.deepEqual(await fieldProblems(page), [
                     'Строка 1: КОНЕЦ без открывающего слова',
                     'Строка 3: ЛОГИКА без закрывающего слова КОНЕЦ',
                 ]);
                 await page.locator('#content-problems li', { hasText: 'Строка 3' }).click();
                 assert.deepEqual(await caretInContent(page), { line: 3, column: 0, collapsed: true, focused: true, visible: true });

                 // Mended: the stray closer removed, the logic section closed.
                 await fillContent(page, 'ПОЛЕ Имя СТРОКА\nЛОГИКА\n    ПРИ СОЗДАНИИ\n    КОНЕЦ\nКОНЕЦ\n');
                 assert.deepEqual(await fieldProblems(page), []);
                 assert.equal(await treeMark(treeItem(page, 'Контрагенты')), '');
                 assert.equal((await checkSummary(page)).structure, '⚠ Блоков с ошибками структуры: 1');
             });
         });

    test('a line far down a long content is scrolled into view', async () => {
        const long = Array.from({ length: 200 }, (_, index) => `    ПОЛЕ Поле${index} СТРОКА`).join('\n');
        await session.withEditor({ config: `ДОКУМЕНТ Длинный\n${long}\n    ЛОГИКА\n` }, async ({ page }) => {
            await waitForChecks(page);
            await readCheckPanel(page);
            await checkEntry(page, 'Длинный', 'ЛОГИКА').click();
            const caret = await caretInContent(page);
            assert.deepEqual(caret, { line: 201, column: 0, collapsed: true, focused: true, visible: true });
        });
    });

    test('an export with problems left is not sent: the page names the blocks', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            const saves = await recordRequests(page, '/api/save');
            await treeItem(page, 'Контрагенты').click();
            await page.click('text=Скомпилировать и Экспортировать');
            const alert = await watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.match(alert.message, /^❌ Экспорт отменён, файл оставлен без изменений: блоков с ошибками структуры 1\./);
            assert.ok(alert.message.includes('\n' + tailProblem + '\n'), alert.message);
            assert.equal(saves.length, 0);
            assert.equal(await session.server.readConfig(), config);
            // The list stays at hand.
            assert.deepEqual((await readCheckPanel(page))['Ошибки структуры (1)'],
                             ['ДОКУМЕНТ Хвост · строка 2 | ЛОГИКА без закрывающего слова КОНЕЦ']);

            // Mended in the form, the export goes out.
            await treeItem(page, 'Хвост').click();
            await page.focus('#edit-content');
            await page.keyboard.press('Control+End');
            await page.keyboard.type('    КОНЕЦ\nКОНЕЦ\n');
            watch.clear();
            await page.click('text=Скомпилировать и Экспортировать');
            const success = await watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.equal(success.message, '✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/');
            assert.equal(saves.length, 1);
        });
    });

    test('an export the service refuses shows its reason under the failure text and opens the named block at its line',
         async () => {
             await session.withEditor({ config }, async ({ page, watch }) => {
                 // The page would not send this list. It sends the list with the block mended, and
                 // on its way the list is replaced by the one loaded, to reach the service's guard
                 // as a list the page's checks did not foresee would.
                 const loaded = await (await fetch(new URL('/api/load', session.server.url))).text();
                 await page.route('**/api/save', (route) => route.continue({ postData: loaded }));
                 await treeItem(page, 'Хвост').click();
                 await page.focus('#edit-content');
                 await page.keyboard.press('Control+End');
                 await page.keyboard.type('    КОНЕЦ\nКОНЕЦ\n');
                 await treeItem(page, 'Контрагенты').click();
                 await page.click('text=Скомпилировать и Экспортировать');
                 const alert = await watch.waitForDialog((dialog) => dialog.type === 'alert');
                 assert.equal(alert.message, failureText + '\n\n' + tailProblem);
                 await page.waitForFunction(() => document.getElementById('edit-name').value === 'Хвост');
                 assert.deepEqual(await caretInContent(page), { line: 2, column: 0, collapsed: true, focused: true, visible: true });
                 assert.equal(await session.server.readConfig(), config);
                 assert.match(session.server.logs(), /\[WARNING\] Сохранение отклонено, файл не изменён: Блок ДОКУМЕНТ «Хвост»/);
             });
         });

    test('a block opened at its line from the panel is brought into sight in a long tree, also when it was open already',
         async () => {
             // Enough blocks before the faulty one that its entry lies far below the tree's visible part.
             const many = Array.from({ length: 400 }, (_, n) => `КОЛЛЕКЦИЯ Склад${n}\n    ПОЛЕ Имя СТРОКА\nКОНЕЦ\n`).join('') +
                 'ДОКУМЕНТ Хвост\n    ПОЛЕ Номер СТРОКА\n    ЛОГИКА\n        ПРИ СОЗДАНИИ\n';
             await session.withEditor({ config: many }, async ({ page }) => {
                 await waitForChecks(page);
                 const entryInSight = () => page.evaluate(() => {
                     const tree = document.getElementById('tree');
                     const entry = [...tree.querySelectorAll('.tree-item')].find((node) => node.textContent === 'Хвост');
                     if (entry === undefined) return false;
                     const box = entry.getBoundingClientRect();
                     const view = tree.getBoundingClientRect();
                     return box.top >= view.top && box.bottom <= view.bottom && entry.classList.contains('active');
                 });
                 await page.click('#structure-summary');
                 await checkEntry(page, 'Хвост', 'ЛОГИКА').click();
                 await page.waitForFunction(() => document.getElementById('edit-name').value === 'Хвост');
                 assert.equal(await entryInSight(), true);
                 assert.equal(await treeMark(treeItem(page, 'Хвост')), '⚠');

                 // The tree scrolled back to the top; the same block opened at its line again.
                 await page.evaluate(() => { document.getElementById('tree').scrollTop = 0; });
                 await page.waitForFunction(() => document.querySelector('#tree .tree-item')?.textContent === 'Склад0');
                 assert.equal(await entryInSight(), false);
                 await checkEntry(page, 'Хвост', 'ЛОГИКА').click();
                 await page.waitForFunction(() => document.getElementById('tree').scrollTop > 0);
                 assert.equal(await entryInSight(), true);
                 assert.deepEqual(await caretInContent(page), { line: 2, column: 0, collapsed: true, focused: true, visible: true });
             });
         });

    test('a file loaded again in place is checked again: the old marks and count go, the new ones come', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await waitForChecks(page);
            assert.equal(await treeMark(treeItem(page, 'Хвост')), '⚠');
            // On disk meanwhile: the tail closed, and a new last block left open as the tail was.
            await session.server.writeConfig(config + '        КОНЕЦ\n    КОНЕЦ\nКОНЕЦ\n' +
                'ДОКУМЕНТ Новый\n    ПОЛЕ Номер СТРОКА\n    ЛОГИКА\n        ПРИ СОЗДАНИИ\n');
            assert.equal(await page.evaluate(() => zolmProbe.loadConfigurationAgain()), true);
            assert.equal((await checkSummary(page)).structure, '⚠ Блоков с ошибками структуры: 1');
            assert.equal(await treeMark(treeItem(page, 'Новый')), '⚠');
            assert.equal(await treeMark(treeItem(page, 'Хвост')), '');
            await page.click('#structure-summary');
            const panel = await readCheckPanel(page);
            assert.deepEqual(panel['Ошибки структуры (1)'], ['ДОКУМЕНТ Новый · строка 2 | ЛОГИКА без закрывающего слова КОНЕЦ']);
        });
    });
});
