// The new-object dialog: the name check, settings and menus without a name, trimming, the next
// id, the place of the new record in the list, and the new block opened at once.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';


import { contentValue, exportedList, fillContent, sessionForFile, shownViews, treeGroups, treeItem } from './harness.mjs';

const sevenBlocks = ['КОЛЛЕКЦИЯ Клиенты', 'КОЛЛЕКЦИЯ Товары', 'ДОКУМЕНТ Заказ', 'ДОКУМЕНТ Счёт', 'РОЛЬ Менеджер',
                     'ОТЧЁТ Продажи', 'МЕНЮ Главное']
    .map((header) => `${header}\nКОНЕЦ\n`).join('');

const session = sessionForFile({ config: sevenBlocks });

async function create(page, type, name) {
    await page.click('text=➕ Новый объект');
    await page.selectOption('#new-entity-type', type);
    await page.fill('#new-entity-name', name);
    await page.locator('#create-modal').getByRole('button', { name: 'Создать', exact: true }).click();
}

describe('the dialog', () => {
    test('proposes "НовыйОбъект", selected, so that typing replaces it', async () => {
        await session.withEditor({ config: sevenBlocks }, async ({ page }) => {
            await page.click('text=➕ Новый объект');
            assert.equal(await page.isVisible('#create-modal'), true);
            assert.equal(await page.inputValue('#new-entity-name'), 'НовыйОбъект');
            assert.equal(await page.evaluate(() => document.activeElement.id), 'new-entity-name');
            await page.keyboard.type('Склады');
            assert.equal(await page.inputValue('#new-entity-name'), 'Склады');
        });
    });

    test('keeps the type chosen last', async () => {
        await session.withEditor({ config: sevenBlocks }, async ({ page }) => {
            await create(page, 'РАСПИСАНИЕ', 'Ночное');
            await page.click('text=➕ Новый объект');
            assert.equal(await page.inputValue('#new-entity-type'), 'РАСПИСАНИЕ');
        });
    });

    test('"Отмена" closes it and the open block stays open with its edits', async () => {
        await session.withEditor({ config: sevenBlocks }, async ({ page }) => {
            await treeItem(page, 'Заказ').click();
            await fillContent(page, 'ПОЛЕ Номер\n');
            await page.click('text=➕ Новый объект');
            await page.locator('#create-modal').getByRole('button', { name: 'Отмена', exact: true }).click();
            assert.equal(await page.isHidden('#create-modal'), true);
            assert.deepEqual(await shownViews(page), ['workspace-area']);
            assert.equal(await page.inputValue('#edit-name'), 'Заказ');
            assert.equal(await contentValue(page), 'ПОЛЕ Номер\n');
            assert.equal((await treeGroups(page)).flatMap((group) => group.items).length, 7);
        });
    });
});

describe('names', () => {
    const refused = [
        ['spaces only for a document', 'ДОКУМЕНТ', '   '],
        ['nothing for a collection', 'КОЛЛЕКЦИЯ', ''],
        ['a tab and a no-break space for a report', 'ОТЧЁТ', '\t\u00a0'],
    ];
    for (const [name, type, typed] of refused) {
        test(`refused: ${name}; the dialog stays open`, async () => {
            await session.withEditor({ config: sevenBlocks }, async ({ page, watch }) => {
                await create(page, type, typed);
                assert.deepEqual(watch.dialogs, [{ type: 'alert', message: 'Пожалуйста, введите имя объекта.' }]);
                assert.equal(await page.isVisible('#create-modal'), true);
                assert.equal((await treeGroups(page)).flatMap((group) => group.items).length, 7);
            });
        });
    }

    // The label says "(без пробелов)": a reference reads a name up to its first space.
    const spaced = [
        ['a space inside', 'КОЛЛЕКЦИЯ', '  Имя  С Пробелами '],
        ['a tab inside', 'ДОКУМЕНТ', 'Счёт\tНаОплату'],
        ['a no-break space inside', 'ОТЧЁТ', 'Продажи\u00a0за год'],
    ];
    for (const [name, type, typed] of spaced) {
        test(`refused with the reason beside the field: ${name}; typing clears it`, async () => {
            await session.withEditor({ config: sevenBlocks }, async ({ page, watch }) => {
                await create(page, type, typed);
                const error = page.getByRole('alert');
                assert.equal(await error.textContent(),
                             'Имя не может содержать пробелы: ссылки на объект читают имя до первого пробела.');
                assert.equal(await page.getAttribute('#new-entity-name', 'aria-invalid'), 'true');
                assert.equal(await page.evaluate(() => document.activeElement.id), 'new-entity-name');
                assert.deepEqual(watch.dialogs, []);
                assert.equal(await page.isVisible('#create-modal'), true);
                assert.equal((await treeGroups(page)).flatMap((group) => group.items).length, 7);

                await page.fill('#new-entity-name', 'БезПробелов');
                assert.equal(await error.count(), 0);
                await page.keyboard.press('Enter');
                assert.equal(await page.isHidden('#create-modal'), true);
                assert.equal(await page.inputValue('#edit-name'), 'БезПробелов');
            });
        });
    }

    const accepted = [
        ['a menu without a name', 'МЕНЮ', '', 'Интерфейс', '<Без имени>', ''],
        ['settings with spaces only', 'НАСТРОЙКИ', '   ', 'Настройки системы', '<Без имени>', ''],
        ['spaces around a name are removed', 'КОЛЛЕКЦИЯ', '  Имя\t', 'Справочники', 'Имя', 'Имя'],
        ['a name that another block bears', 'ДОКУМЕНТ', 'Заказ', 'Документы', 'Заказ', 'Заказ'],
    ];
    for (const [name, type, typed, caption, shown, stored] of accepted) {
        test(`accepted: ${name}`, async () => {
            await session.withEditor({ config: sevenBlocks }, async ({ page, watch }) => {
                await create(page, type, typed);
                assert.deepEqual(watch.dialogs, []);
                assert.equal(await page.isHidden('#create-modal'), true);
                const group = (await treeGroups(page)).find((entry) => entry.group.startsWith(`📂 ${caption} (`));
                assert.equal(group.items.at(-1), shown, 'listed at the end of its group');
                assert.equal(await page.inputValue('#edit-name'), stored);
                const list = await exportedList(page, watch);
                assert.deepEqual(list.at(-1), {
                    id: 8, type, name: stored, comments: '# --- Новый объект ---', content: '',
                });
            });
        });
    }
});

describe('the new record', () => {
    test('is open at once, marked in the tree, with the new-object comment', async () => {
        await session.withEditor({ config: sevenBlocks }, async ({ page }) => {
            await create(page, 'ДОКУМЕНТ', 'Поступление');
            assert.deepEqual(await shownViews(page), ['workspace-area']);
            assert.deepEqual(
                [await page.inputValue('#edit-comments'), await page.inputValue('#edit-type'),
                 await page.inputValue('#edit-name'), await contentValue(page)],
                ['# --- Новый объект ---', 'ДОКУМЕНТ', 'Поступление', '']);
            assert.deepEqual(await page.$$eval('#tree .active', (nodes) => nodes.map((node) => node.textContent)),
                             ['Поступление']);
            assert.deepEqual((await treeGroups(page)).find((entry) => entry.group.includes('Документы')),
                             { group: '📂 Документы (3)', items: ['Заказ', 'Счёт', 'Поступление'] });
        });
    });

    test('of a type that no block has forms a new group at the end of the tree', async () => {
        await session.withEditor({ config: sevenBlocks }, async ({ page }) => {
            await create(page, 'ПЛАН_СЧЕТОВ', 'Основной');
            assert.deepEqual((await treeGroups(page)).at(-1), { group: '📂 Бухгалтерия (1)', items: ['Основной'] });
        });
    });

    test('applies the block that was open before', async () => {
        await session.withEditor({ config: sevenBlocks }, async ({ page }) => {
            await treeItem(page, 'Счёт').click();
            await page.fill('#edit-name', 'СчётФактура');
            await create(page, 'КОЛЛЕКЦИЯ', 'Склады');
            assert.equal(await treeItem(page, 'СчётФактура').count(), 1);
        });
    });

    const idCases = [
        ['records 1 to 7 give 8', sevenBlocks, null, 8],
        ['after the record with the largest id is deleted, its id comes again', sevenBlocks, 'Главное', 7],
        ['an empty list gives 1', '', null, 1],
    ];
    for (const [name, config, deleteFirst, expected] of idCases) {
        test(`id: ${name}`, async () => {
            await session.withEditor({ config }, async ({ page, watch }) => {
                if (deleteFirst) {
                    await treeItem(page, deleteFirst).click();
                    await page.click('#btn-delete');
                }
                await create(page, 'КОЛЛЕКЦИЯ', 'Новый');
                const list = await exportedList(page, watch);
                assert.equal(list.at(-1).id, expected);
                assert.equal(list.at(-1).name, 'Новый');
            });
        });
    }

    test('stands behind the trailing comments, which then precede it in the file', async () => {
        const config = 'ДОКУМЕНТ Заказ\nКОНЕЦ\n# хвост файла\n';
        await session.withEditor({ config }, async ({ page, watch }) => {
            await create(page, 'КОЛЛЕКЦИЯ', 'Склады');
            const list = await exportedList(page, watch);
            assert.deepEqual(list.map((record) => [record.id, record.type]),
                             [[1, 'ДОКУМЕНТ'], [2, 'EOF_COMMENTS'], [3, 'КОЛЛЕКЦИЯ']]);
            assert.equal(list[1].comments, '# хвост файла');
        });
        const file = await session.server.readConfig();
        assert.ok(file.startsWith('ДОКУМЕНТ Заказ\nКОНЕЦ\n'), file);
        assert.ok(file.includes('# хвост файла\n# --- Новый объект ---\nКОЛЛЕКЦИЯ Склады\nКОНЕЦ\n'), file);

        await session.withEditor(async ({ page }) => {
            await treeItem(page, 'Склады').click();
            assert.match(await page.inputValue('#edit-comments'), /# хвост файла\n# --- Новый объект ---$/);
        });
    });
});
