// The content editor as a user meets it: typing with the language's indentation, colouring,
// folding, the partner of an opener, completion, going to an object, problems on their lines,
// undo kept per object, find, keys, leaving the editor with Esc and Tab, its size and wrapping.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { contentState, contentValue, fillContent, freshEditorForEachTest, recordRequests, selectInContent, treeItem,
    waitForChecks } from './harness.mjs';

const config = `КОЛЛЕКЦИЯ Контрагенты
    ПОЛЕ ИНН СТРОКА
КОНЕЦ

КОЛЛЕКЦИЯ Склады
    ПОЛЕ Адрес СТРОКА
КОНЕЦ

ЖУРНАЛ ОстаткиТоваров
    ИЗМЕРЕНИЕ Склад ВЫБОР Склады
    РЕСУРС Количество ЧИСЛО
КОНЕЦ

ДОКУМЕНТ Заказ
    ПОЛЕ Покупатель ВЫБОР Контрагенты
    ЛОГИКА
        ПРИ СОЗДАНИИ
            ЕСЛИ Покупатель
                ВЫЗВАТЬ Пересчитать
            КОНЕЦ
        КОНЕЦ
    КОНЕЦ
    ДВИЖЕНИЕ ОстаткиТоваров ПРИХОД ПОЛЯ Склад=Склад
КОНЕЦ

ПРОЦЕДУРА Пересчитать
    ВЫЗВАТЬ Пересчитать
КОНЕЦ
`;

const fresh = freshEditorForEachTest({ config });

/** Opens a block from the tree and puts the caret at the start of its content. */
async function open(page, name) {
    await treeItem(page, name).click();
    await page.focus('#edit-content');
    await page.keyboard.press('Control+Home');
}

/** The line numbers in sight, in order, once they are `expected` or 60 frames have passed. */
async function linesInSight(page, expected) {
    const read = () => page.$$eval('#content-editor .cm-lineNumbers .cm-gutterElement', (numbers) =>
        numbers.filter((number) => number.style.visibility !== 'hidden').map((number) => Number(number.textContent)));
    // The gutter follows a fold at the editor's next measure, a frame or so after the click.
    let numbers = await read();
    for (let frames = 0; frames < 60 && JSON.stringify(numbers) !== JSON.stringify(expected); ++frames) {
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
        numbers = await read();
    }
    return numbers;
}

/** Clicks the middle of the first place where `text` is drawn in the editor, with these keys held. */
async function clickOnText(page, text, modifiers = []) {
    const point = await page.evaluate((wanted) => {
        const content = document.querySelector('#content-editor .cm-content');
        const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
            const at = node.textContent.indexOf(wanted);
            if (at < 0) continue;
            const range = document.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + wanted.length);
            const box = range.getBoundingClientRect();
            return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        }
        return null;
    }, text);
    assert.ok(point, `${text} is drawn`);
    for (const key of modifiers) await page.keyboard.down(key);
    await page.mouse.click(point.x, point.y);
    for (const key of modifiers) await page.keyboard.up(key);
}

/** The words marked as an opener and its partner: [{ text, kind: 'match' | 'nomatch' }]. */
async function partnerMarks(page) {
    return page.$$eval('#content-editor .cm-zolm-match, #content-editor .cm-zolm-nomatch', (marks) =>
        marks.map((mark) => ({ text: mark.textContent, kind: mark.classList.contains('cm-zolm-match') ? 'match' : 'nomatch' })));
}

/** The numbers of the lines that carry a problem mark in the gutter. */
async function markedLines(page) {
    return page.evaluate(() => {
        const numbers = [...document.querySelectorAll('#content-editor .cm-lineNumbers .cm-gutterElement')]
            .filter((number) => number.style.visibility !== 'hidden');
        const marks = [...document.querySelectorAll('#content-editor .cm-gutter-lint .cm-lint-marker')];
        return marks.map((mark) => {
            const top = mark.closest('.cm-gutterElement').getBoundingClientRect().top;
            const row = numbers.find((number) => Math.abs(number.getBoundingClientRect().top - top) < 2);
            return row === undefined ? null : Number(row.textContent);
        });
    });
}

/** Chooses an option of the completion list with the mouse. */
async function choose(page, label) {
    await page.locator('.cm-tooltip-autocomplete li', { hasText: label }).click();
}

/** The completion list shown: [{ label, detail }]. */
async function completions(page) {
    await page.waitForSelector('.cm-tooltip-autocomplete');
    return page.$$eval('.cm-tooltip-autocomplete li', (items) => items.map((item) => ({
        label: item.querySelector('.cm-completionLabel').textContent,
        detail: item.querySelector('.cm-completionDetail')?.textContent ?? '' })));
}

describe('the content editor', () => {
    test('typing: Enter indents after an opener, a closer dedents itself, Tab and Shift+Tab move the lines', async () => {
        const { page } = fresh.editor;
        await open(page, 'Контрагенты');
        await fillContent(page, '');
        await page.keyboard.type('ЛОГИКА\nПРИ СОЗДАНИИ\nЕСЛИ Да\nСообщить("да")\nКОНЕЦ\nКОНЕЦ\nКОНЕЦ\nПОЛЕ Имя СТРОКА');
        assert.equal(await contentValue(page),
                     'ЛОГИКА\n    ПРИ СОЗДАНИИ\n        ЕСЛИ Да\n            Сообщить("да")\n        КОНЕЦ\n    КОНЕЦ\nКОНЕЦ\n' +
                     'ПОЛЕ Имя СТРОКА');

        await selectInContent(page, 0, 'ЛОГИКА\n    ПРИ'.length);
        await page.keyboard.press('Tab');
        assert.ok((await contentValue(page)).startsWith('    ЛОГИКА\n        ПРИ СОЗДАНИИ\n        ЕСЛИ'));
        await page.keyboard.press('Shift+Tab');
        await page.keyboard.press('Shift+Tab');
        assert.ok((await contentValue(page)).startsWith('ЛОГИКА\nПРИ СОЗДАНИИ\n        ЕСЛИ'));
        assert.equal(await page.evaluate(() => document.activeElement.id), 'edit-content', 'Tab stays in the editor');
    });

    test('Esc, then Tab leaves the editor; the field never traps the keyboard', async () => {
        const { page } = fresh.editor;
        await open(page, 'Склады');
        await page.keyboard.press('Escape');
        await page.keyboard.press('Tab');
        assert.notEqual(await page.evaluate(() => document.activeElement.id), 'edit-content');
        assert.equal(await contentValue(page), '    ПОЛЕ Адрес СТРОКА\n', 'nothing was typed');

        await page.focus('#edit-content');
        await page.keyboard.press('Escape');
        await page.keyboard.press('Shift+Tab');
        assert.notEqual(await page.evaluate(() => document.activeElement.id), 'edit-content');
    });

    test('colouring: openers and closers, element keywords, field types, strings, numbers and comments differ', async () => {
        const { page } = fresh.editor;
        await open(page, 'Контрагенты');
        await fillContent(page, '# заметка\nПОЛЕ Имя СТРОКА "по умолчанию" 20\nЛОГИКА\nКОНЕЦ\n');
        const colours = await page.evaluate(() => {
            const colourOf = (text) => {
                const walker = document.createTreeWalker(document.querySelector('#content-editor .cm-content'), NodeFilter.SHOW_TEXT);
                for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
                    if (node.textContent.includes(text)) return getComputedStyle(node.parentElement).color;
                }
                return null;
            };
            return Object.fromEntries(['# заметка', 'ПОЛЕ', 'Имя', 'СТРОКА', '"по умолчанию"', '20', 'ЛОГИКА', 'КОНЕЦ']
                .map((text) => [text, colourOf(text)]));
        });
        assert.equal(colours.ЛОГИКА, colours.КОНЕЦ, 'an opener and a closer share a colour');
        const distinct = new Set([colours['# заметка'], colours.ПОЛЕ, colours.Имя, colours.СТРОКА, colours['"по умолчанию"'],
                                  colours['20'], colours.ЛОГИКА]);
        assert.equal(distinct.size, 7, JSON.stringify(colours));
        assert.equal(await page.getAttribute('#edit-content', 'spellcheck'), 'false');
    });

    test('a print form\'s markup is coloured as markup', async () => {
        const { page } = fresh.editor;
        await page.click('#btn-create');
        await page.selectOption('#new-entity-type', 'ШАБЛОН');
        await page.fill('#new-entity-name', 'Счет');
        await page.click('#create-confirm');
        await fillContent(page, '<p class="итог">Сумма &amp; НДС</p>\n');
        const tokens = await page.$$eval('#content-editor .cm-line span', (spans) =>
            spans.map((span) => [span.textContent, getComputedStyle(span).color]));
        const colour = (text) => tokens.find(([shown]) => shown === text)?.[1];
        assert.ok(colour('<p') && colour('class') && colour('"итог"') && colour('&amp;'), JSON.stringify(tokens));
        assert.equal(new Set([colour('<p'), colour('class'), colour('"итог"'), colour('&amp;')]).size, 4);
    });

    test('folding: an opener folds to its closing word and unfolds again', async () => {
        const { page } = fresh.editor;
        await open(page, 'Заказ');
        assert.deepEqual(await linesInSight(page, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
        // The first opener of the content: ЛОГИКА on line 2.
        await page.locator('#content-editor .cm-foldGutter span[title="Свернуть"]').first().click();
        assert.deepEqual(await linesInSight(page, [1, 2, 9, 10]), [1, 2, 9, 10]);
        assert.equal(await page.locator('#content-editor .cm-foldPlaceholder').count(), 1);
        assert.ok((await page.textContent('#content-editor .cm-line:nth-child(2)')).endsWith('КОНЕЦ'), 'the closing word stays');
        assert.equal(await contentValue(page), (await page.evaluate(() => window.zolmProbe.store.blocks[3].content)),
                     'folding changes no text');
        await page.locator('#content-editor .cm-foldPlaceholder').click();
        assert.deepEqual(await linesInSight(page, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    });

    test('matching: the caret on an opener or a closer marks its partner; one without a partner is marked alone', async () => {
        const { page } = fresh.editor;
        await open(page, 'Заказ');
        assert.deepEqual(await partnerMarks(page), []);
        await selectInContent(page, (await contentValue(page)).indexOf('ЕСЛИ') + 2);
        assert.deepEqual(await partnerMarks(page), [{ text: 'ЕСЛИ', kind: 'match' }, { text: 'КОНЕЦ', kind: 'match' }]);
        const text = await contentValue(page);
        await selectInContent(page, text.indexOf('\n    КОНЕЦ') + 6);
        assert.deepEqual(await partnerMarks(page), [{ text: 'ЛОГИКА', kind: 'match' }, { text: 'КОНЕЦ', kind: 'match' }]);

        await page.keyboard.press('Control+End');
        await page.keyboard.type('КОНЕЦ');
        assert.deepEqual(await partnerMarks(page), [{ text: 'КОНЕЦ', kind: 'nomatch' }]);
    });

    test('completion: keywords where a keyword stands, field types, and the objects a reference may name', async () => {
        const { page } = fresh.editor;
        await waitForChecks(page);
        await open(page, 'Заказ');
        await page.keyboard.press('Control+End');
        await page.keyboard.type('ТАБЛ');
        assert.deepEqual(await completions(page), [{ label: 'ТАБЛИЧНАЯЧАСТЬ', detail: 'элемент' }]);
        await choose(page, 'ТАБЛИЧНАЯЧАСТЬ');
        assert.ok((await contentValue(page)).endsWith('\nТАБЛИЧНАЯЧАСТЬ'));

        await page.keyboard.press('Enter');
        await page.keyboard.type('ПОЛЕ Склад БУЛ');
        assert.deepEqual(await completions(page), [{ label: 'БУЛЕВО', detail: 'тип поля' }]);
        await page.keyboard.press('Escape');
        for (let index = 0; index < 3; index++) await page.keyboard.press('Backspace');
        await page.keyboard.type('ВЫБОР ');
        const named = await completions(page);
        assert.deepEqual(named.filter((option) => option.detail === 'КОЛЛЕКЦИЯ').map((option) => option.label),
                         ['Контрагенты', 'Склады']);
        assert.ok(named.every((option) => option.label !== 'ОстаткиТоваров' && option.label !== 'Пересчитать'));
        await page.keyboard.type('Скл');
        assert.deepEqual(await completions(page), [{ label: 'Склады', detail: 'КОЛЛЕКЦИЯ' }]);
        await choose(page, 'Склады');
        assert.ok((await contentValue(page)).endsWith('ПОЛЕ Склад ВЫБОР Склады'));

        await page.keyboard.press('Enter');
        await page.keyboard.type('ДВИЖЕНИЕ ');
        assert.deepEqual((await completions(page)).filter((option) => !option.detail.includes(' ')),
                         [{ label: 'ОстаткиТоваров', detail: 'ЖУРНАЛ' }]);
        await page.keyboard.press('Escape');
        await page.keyboard.type('Ост');
        assert.deepEqual(await completions(page), [{ label: 'ОстаткиТоваров', detail: 'ЖУРНАЛ' }]);
        await choose(page, 'ОстаткиТоваров');
        assert.ok((await contentValue(page)).endsWith('ДВИЖЕНИЕ ОстаткиТоваров'));

        await open(page, 'Пересчитать');
        await page.keyboard.press('Control+End');
        await page.keyboard.type('ВЫЗВАТЬ Пере');
        assert.deepEqual(await completions(page), [{ label: 'Пересчитать', detail: 'ПРОЦЕДУРА' }]);
    });

    test('go to the object: Ctrl+click and F12 on a reference open the object it names', async () => {
        const { page } = fresh.editor;
        await open(page, 'Заказ');
        await clickOnText(page, 'Контрагенты', ['Control']);
        assert.equal(await page.inputValue('#edit-name'), 'Контрагенты');

        await open(page, 'Заказ');
        const text = await contentValue(page);
        await selectInContent(page, text.indexOf('ОстаткиТоваров') + 3);
        await page.keyboard.press('F12');
        assert.equal(await page.inputValue('#edit-name'), 'ОстаткиТоваров');

        await open(page, 'Заказ');
        await selectInContent(page, text.indexOf('Пересчитать') + 1);
        await page.keyboard.press('F12');
        assert.equal(await page.inputValue('#edit-name'), 'Пересчитать');

        // A plain click on a reference only puts the caret there.
        await open(page, 'Заказ');
        await clickOnText(page, 'Контрагенты');
        assert.equal(await page.inputValue('#edit-name'), 'Заказ');
    });

    test('problems on their lines: a mark in the gutter, an underline and the message on hover', async () => {
        const { page } = fresh.editor;
        await waitForChecks(page);
        await open(page, 'Контрагенты');
        await fillContent(page, 'ПОЛЕ ИНН СТРОКА\nКОНЕЦ\nПОЛЕ Склад ВЫБОР Нигде\n');
        assert.deepEqual(await page.$$eval('#content-problems li', (items) => items.map((item) => item.textContent)),
                         ['Строка 2: КОНЕЦ без открывающего слова']);
        // The structure at once, the reference after a short pause in typing.
        await page.waitForFunction(() => document.querySelectorAll('#content-editor .cm-lintRange-error').length === 2);
        assert.deepEqual(await markedLines(page), [2, 3]);
        assert.deepEqual(await page.$$eval('#content-editor .cm-lintRange-error', (ranges) => ranges.map((range) => range.textContent)),
                         ['КОНЕЦ', 'Нигде']);
        await page.locator('#content-editor .cm-lintRange-error', { hasText: 'Нигде' }).hover();
        assert.equal(await page.textContent('.cm-tooltip-hover .cm-diagnostic'), 'нет справочника или документа «Нигде»');

        await fillContent(page, 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Склад ВЫБОР Склады\n');
        await page.waitForFunction(() => document.querySelectorAll('#content-editor .cm-lintRange-error').length === 0);
        assert.deepEqual(await markedLines(page), []);
    });

    test('an opener left open is shown where its body ends by the indentation, not at the last line', async () => {
        const { page } = fresh.editor;
        await open(page, 'Контрагенты');
        const filler = Array.from({ length: 40 }, (_, index) => `    ПОЛЕ Поле${index} СТРОКА`).join('\n');
        await fillContent(page, `ЛОГИКА\n    ПРИ СОЗДАНИИ\n        ЕСЛИ Да\n            Сообщить("да")\n    КОНЕЦ\nКОНЕЦ\n${filler}\n`);
        assert.deepEqual(await page.$$eval('#content-problems li', (items) => items.map((item) => item.textContent)),
                         ['Строка 1: ЛОГИКА без закрывающего слова КОНЕЦ']);
        await page.waitForFunction(() => document.querySelectorAll('#content-editor .cm-lintRange-error').length === 1);
        const problems = await page.evaluate(() => window.zolmProbe.contentEditor.problems());
        assert.deepEqual(problems.map((problem) => [problem.line, problem.message]), [[4,
            'ЛОГИКА без закрывающего слова КОНЕЦ\nПо отступам тело ЕСЛИ (строка 3) кончается здесь: КОНЕЦ нужен после этой строки.']]);
        assert.deepEqual(await markedLines(page), [4]);
    });

    test('undo per object: each object keeps its own history and its scroll position', async () => {
        const { page } = fresh.editor;
        await open(page, 'Контрагенты');
        await fillContent(page, Array.from({ length: 80 }, (_, index) => `ПОЛЕ Поле${index} СТРОКА`).join('\n') + '\n');
        await page.keyboard.press('Control+End');
        // One input event, so one step of undo however slowly the machine takes it.
        await page.keyboard.insertText('ПОЛЕ Контрагента СТРОКА');
        const scrolled = await page.$eval('#content-editor .cm-scroller', (scroller) => scroller.scrollTop);
        assert.ok(scrolled > 0);

        await open(page, 'Склады');
        await page.keyboard.press('Control+End');
        await page.keyboard.insertText('ПОЛЕ Склада СТРОКА');
        await treeItem(page, 'Контрагенты').click();
        await page.waitForFunction((top) =>
            Math.abs(document.querySelector('#content-editor .cm-scroller').scrollTop - top) < 2, scrolled);
        await page.focus('#edit-content');
        await page.keyboard.press('Control+z');
        const text = await contentValue(page);
        assert.ok(text.endsWith('ПОЛЕ Поле79 СТРОКА\n'), 'the last edit of this object is undone');
        assert.ok(!text.includes('Контрагента'));

        await treeItem(page, 'Склады').click();
        assert.equal(await contentValue(page), '    ПОЛЕ Адрес СТРОКА\nПОЛЕ Склада СТРОКА');
        await page.focus('#edit-content');
        await page.keyboard.press('Control+z');
        assert.equal(await contentValue(page), '    ПОЛЕ Адрес СТРОКА\n');
        await page.keyboard.press('Control+z');
        assert.equal(await contentValue(page), '    ПОЛЕ Адрес СТРОКА\n', 'nothing older than the opening to undo');
    });

    test('find and replace inside the object (Ctrl+F)', async () => {
        const { page } = fresh.editor;
        await open(page, 'Заказ');
        await page.keyboard.press('Control+f');
        const field = page.locator('#content-editor .cm-search input[name=search]');
        assert.equal(await field.evaluate((input) => input === document.activeElement), true);
        await page.keyboard.type('КОНЕЦ');
        await page.keyboard.press('Enter');
        const { text, caret } = await contentState(page);
        assert.equal(text.slice(...caret), 'КОНЕЦ');
        await page.focus('#content-editor .cm-search input[name=replace]');
        await page.keyboard.type('КОНЕЦ_ПОПЫТКИ');
        await page.locator('#content-editor .cm-search button[name=replaceAll]').click();
        assert.equal((await contentValue(page)).split('КОНЕЦ_ПОПЫТКИ').length - 1, 3);
        assert.equal(await page.textContent('#content-editor .cm-search button[name=replaceAll]'), 'заменить все');
    });

    test('Ctrl+Enter applies the object; Ctrl+S applies it and exports with the export\'s checks', async () => {
        const { page, watch } = fresh.editor;
        await open(page, 'Склады');
        await page.fill('#edit-name', 'СкладыКомпании');
        await page.focus('#edit-content');
        await page.keyboard.type('ПОЛЕ Код СТРОКА\n');
        await page.keyboard.press('Control+Enter');
        // Others name Склады: the rename is asked about first.
        await page.click('#rename-only');
        assert.equal(await treeItem(page, 'СкладыКомпании').count(), 1);
        assert.equal(await page.evaluate(() => window.zolmProbe.store.blocks[1].content), 'ПОЛЕ Код СТРОКА\nПОЛЕ Адрес СТРОКА\n');
        assert.ok(!(await contentValue(page)).includes('\n\n'), 'Ctrl+Enter inserts no line');

        const saves = await recordRequests(page, '/api/save');
        await page.keyboard.type('КОНЕЦ\n');
        await page.keyboard.press('Control+s');
        const refused = await watch.waitForDialog((dialog) => dialog.type === 'alert');
        assert.match(refused.message, /^❌ Экспорт отменён, файл оставлен без изменений: блоков с ошибками структуры 1\./);
        assert.equal(saves.length, 0);

        await page.keyboard.press('Control+z');
        watch.clear();
        await page.keyboard.press('Control+s');
        const done = await watch.waitForDialog((dialog) => dialog.type === 'alert');
        assert.equal(done.message, '✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/');
        assert.equal(saves.length, 1);
        assert.ok(JSON.parse(saves[0].body).some((block) => block.name === 'СкладыКомпании'));
        assert.match(await fresh.session.server.readConfig(), /КОЛЛЕКЦИЯ СкладыКомпании\n {4}ПОЛЕ Код СТРОКА\n/);
    });

    test('size: the editor takes the height left to it, can be dragged taller, and long lines scroll or wrap', async () => {
        const { page } = fresh.editor;
        await open(page, 'Контрагенты');
        await fillContent(page, `ПОЛЕ Описание СТРОКА "${'очень длинный текст '.repeat(30)}"\n`);
        const size = () => page.$eval('#content-editor', (editor) => {
            const scroller = editor.querySelector('.cm-scroller');
            return { height: editor.getBoundingClientRect().height, resize: getComputedStyle(editor).resize,
                     sideways: scroller.scrollWidth > scroller.clientWidth, lines: editor.querySelectorAll('.cm-line').length,
                     lineHeight: editor.querySelector('.cm-line').getBoundingClientRect().height };
        });
        const before = await size();
        assert.ok(before.height >= 150, JSON.stringify(before));
        assert.equal(before.resize, 'vertical');
        assert.equal(before.sideways, true, 'a long line scrolls sideways');
        const wrap = page.getByRole('button', { name: 'Перенос строк' });
        await wrap.click();
        assert.equal(await wrap.getAttribute('aria-pressed'), 'true');
        const wrapped = await size();
        assert.equal(wrapped.sideways, false);
        assert.ok(wrapped.lineHeight > before.lineHeight * 2, 'the long line wraps');
        assert.equal(await contentValue(page), `ПОЛЕ Описание СТРОКА "${'очень длинный текст '.repeat(30)}"\n`);
    });

    test('its library is not read while the page starts, and is made ready at a pause after the load', async () => {
        const context = await fresh.session.browser.newContext({ viewport: { width: 1400, height: 900 } });
        try {
            // What the page holds of the library at the moment the tree stops being busy (watched from
            // the document's start: the load may end before the document does).
            await context.addInitScript(() => {
                window.zolmProbe = {};
                new MutationObserver(() => {
                    const tree = document.getElementById('tree');
                    if (tree !== null && !tree.hasAttribute('aria-busy') && window.libraryWhenTreeShown === undefined) {
                        window.libraryWhenTreeShown = typeof window.zolmCodeKit;
                    }
                }).observe(document, { subtree: true, attributes: true, attributeFilter: ['aria-busy'] });
            });
            const page = await context.newPage();
            await page.goto(fresh.session.server.url);
            await page.waitForFunction(() => window.libraryWhenTreeShown !== undefined);
            assert.equal(await page.evaluate(() => window.libraryWhenTreeShown), 'undefined');
            await page.waitForFunction(() => window.zolmCodeKit !== undefined);
            assert.equal(await page.locator('#code-kit').count(), 0, 'its text is let go once it has run');
            await open(page, 'Склады');
            assert.equal(await contentValue(page), '    ПОЛЕ Адрес СТРОКА\n');
        } finally {
            await context.close();
        }
    });
});
