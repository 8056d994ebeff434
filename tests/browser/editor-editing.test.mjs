// Opening, applying and deleting blocks: what the form shows, what reaches the record (seen in
// the tree and in the export's body), comment prefixing, and the confirmation before deletion.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { contentValue, exportedList, fillContent, freshEditorForEachTest, shownViews, treeGroups, treeItem,
    waitForStartupLoad } from './harness.mjs';

const config = `# Справочник клиентов
# второй комментарий
КОЛЛЕКЦИЯ Клиенты
    ПОЛЕ ИНН СТРОКА
КОНЕЦ
ДОКУМЕНТ Заказ
    ПОЛЕ Клиент ВЫБОР Клиенты
КОНЕЦ
ДОКУМЕНТ Счёт
КОНЕЦ
`;

const fresh = freshEditorForEachTest({ config });
const { session } = fresh;

async function form(page) {
    return {
        comments: await page.inputValue('#edit-comments'),
        type: await page.inputValue('#edit-type'),
        name: await page.inputValue('#edit-name'),
        content: await contentValue(page),
    };
}

describe('opening a block', () => {
    test('fills the form from the record and shows the workspace alone', async () => {
        const { page } = fresh.editor;
        await treeItem(page, 'Клиенты').click();
        assert.deepEqual(await shownViews(page), ['workspace-area']);
        assert.deepEqual(await form(page), {
            comments: '# Справочник клиентов\n# второй комментарий',
            type: 'КОЛЛЕКЦИЯ',
            name: 'Клиенты',
            content: '    ПОЛЕ ИНН СТРОКА\n',
        });
    });

    test('a block without comments or content gives empty fields', async () => {
        const { page } = fresh.editor;
        await treeItem(page, 'Клиенты').click();
        await treeItem(page, 'Счёт').click();
        assert.deepEqual(await form(page), { comments: '', type: 'ДОКУМЕНТ', name: 'Счёт', content: '' });
    });
});

describe('applying', () => {
    test('a changed name reaches the tree only when applied', async () => {
        const { page } = fresh.editor;
        await treeItem(page, 'Счёт').click();
        await page.fill('#edit-name', 'СчётНаОплату');
        assert.equal(await treeItem(page, 'Счёт').count(), 1);
        await page.click('#btn-apply');
        assert.deepEqual(await treeGroups(page), [
            { group: '📂 Справочники (1)', items: ['Клиенты'] },
            { group: '📂 Документы (2)', items: ['Заказ', 'СчётНаОплату'] },
        ]);
    });

    test('the name is stored as typed, spaces included', async () => {
        const { page, watch } = fresh.editor;
        await treeItem(page, 'Счёт').click();
        await page.fill('#edit-name', '  Счёт  с пробелами ');
        await page.click('#btn-apply');
        const list = await exportedList(page, watch);
        assert.equal(list.find((record) => record.type === 'ДОКУМЕНТ' && record.id === 3).name, '  Счёт  с пробелами ');
    });

    const commentCases = [
        ['a line of plain words gains "# "', 'просто текст', '# просто текст'],
        ['an indented line gains "# " before its spaces', '  с отступом', '#   с отступом'],
        ['a line beginning with "#" stays', '#уже комментарий', '#уже комментарий'],
        ['a line with "#" after spaces stays', '   # с отступом', '   # с отступом'],
        ['an empty text stays empty', '', ''],
        ['a line of spaces only stays', '   ', '   '],
        ['a line after a no-break space and a tab counts as indented', '\u00a0\tтекст', '# \u00a0\tтекст'],
        ['a line of next-line and ideographic spaces only stays', '\u0085\u3000', '\u0085\u3000'],
        ['a byte-order mark is no white space: the line gains "# "', '\ufeff# текст', '# \ufeff# текст'],
        ['lines are judged one by one', 'первая\n\n# вторая\n  третья\n', '# первая\n\n# вторая\n#   третья\n'],
    ];
    for (const [name, typed, expected] of commentCases) {
        test(`comments: ${name}, and applying again changes nothing`, async () => {
            const { page, watch } = fresh.editor;
            await treeItem(page, 'Заказ').click();
            await page.fill('#edit-comments', typed);
            await page.click('#btn-apply');
            assert.equal(await page.inputValue('#edit-comments'), expected);
            await page.click('#btn-apply');
            assert.equal(await page.inputValue('#edit-comments'), expected);
            const list = await exportedList(page, watch);
            assert.equal(list[1].comments, expected);
        });
    }

    test('opening another block applies the open one first', async () => {
        const { page } = fresh.editor;
        await treeItem(page, 'Заказ').click();
        await page.fill('#edit-name', 'ЗаказПокупателя');
        await fillContent(page, 'ПОЛЕ Сумма ЧИСЛО\n');
        await page.fill('#edit-comments', 'описание');
        await treeItem(page, 'Клиенты').click();
        assert.equal(await page.inputValue('#edit-name'), 'Клиенты');
        await treeItem(page, 'ЗаказПокупателя').click();
        assert.deepEqual(await form(page), {
            comments: '# описание',
            type: 'ДОКУМЕНТ',
            name: 'ЗаказПокупателя',
            content: 'ПОЛЕ Сумма ЧИСЛО\n',
        });
    });

    test('a click on the entry of the open block applies it', async () => {
        const { page } = fresh.editor;
        await treeItem(page, 'Заказ').click();
        await page.fill('#edit-name', 'Заказ2');
        await treeItem(page, 'Заказ').click();
        assert.equal(await treeItem(page, 'Заказ2').count(), 1);
        assert.equal(await page.inputValue('#edit-name'), 'Заказ2');
    });

    test('opening and applying an unedited block keeps its bytes, a lone carriage return included', async () => {
        const { page, watch } = fresh.editor;
        await session.server.writeConfig('# до\rпосле\nДОКУМЕНТ Заказ\nПОЛЕ А\rБ\nКОНЕЦ\nДОКУМЕНТ Счёт\nКОНЕЦ\n');
        await page.reload();
        await waitForStartupLoad(page);
        await treeItem(page, 'Заказ').click();
        await treeItem(page, 'Счёт').click();
        await treeItem(page, 'Заказ').click();
        const list = await exportedList(page, watch);
        assert.deepEqual(list[0], { id: 1, type: 'ДОКУМЕНТ', name: 'Заказ', comments: '# до\rпосле', content: 'ПОЛЕ А\rБ\n' });
    });

    test('applying keeps the type of the record', async () => {
        const { page, watch } = fresh.editor;
        await treeItem(page, 'Заказ').click();
        await page.evaluate(() => {
            document.getElementById('edit-type').value = 'ВЗЛОМ';
        });
        await page.click('#btn-apply');
        const list = await exportedList(page, watch);
        assert.deepEqual(list.map((record) => record.type), ['КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ДОКУМЕНТ']);
    });
});

describe('deleting', () => {
    test('after confirmation the block leaves the list and the empty state returns', async () => {
        const { page, watch } = fresh.editor;
        await treeItem(page, 'Заказ').click();
        watch.answerConfirm(true);
        await page.click('#btn-delete');
        assert.deepEqual(watch.dialogs, [{
            type: 'confirm',
            message: 'Вы уверены, что хотите безвозвратно удалить этот объект из конфигурации?',
        }]);
        assert.deepEqual(await shownViews(page), ['empty-state']);
        assert.equal(await page.textContent('#empty-state'), 'Выберите объект для редактирования');
        assert.deepEqual(await treeGroups(page), [
            { group: '📂 Справочники (1)', items: ['Клиенты'] },
            { group: '📂 Документы (1)', items: ['Счёт'] },
        ]);
        // The export button lives in the workspace: open a remaining block to reach it.
        await treeItem(page, 'Счёт').click();
        const list = await exportedList(page, watch);
        assert.deepEqual(list.map((record) => record.id), [1, 3]);
    });

    test('cancelled, it keeps the block and the edits in the form', async () => {
        const { page, watch } = fresh.editor;
        await treeItem(page, 'Заказ').click();
        await fillContent(page, 'ещё не применено\n');
        watch.answerConfirm(false);
        await page.click('#btn-delete');
        assert.equal(watch.dialogs.length, 1);
        assert.deepEqual(await shownViews(page), ['workspace-area']);
        assert.equal(await contentValue(page), 'ещё не применено\n');
        assert.equal((await treeGroups(page))[1].items.length, 2);
    });

    test('the last block of a group takes its group title with it', async () => {
        const { page } = fresh.editor;
        await treeItem(page, 'Клиенты').click();
        await page.click('#btn-delete');
        assert.deepEqual(await treeGroups(page), [{ group: '📂 Документы (2)', items: ['Заказ', 'Счёт'] }]);
    });
});
