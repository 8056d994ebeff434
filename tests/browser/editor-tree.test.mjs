// The sidebar tree: groups by first appearance with counts, names, unknown types, the trailing
// comments never shown, and names that look like markup shown as text.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { groupTitle, recordRequests, sessionForFile, shownViews, treeGroups, treeItem } from './harness.mjs';

const session = sessionForFile({ config: '' });

async function treeOf(config) {
    return session.withEditor({ config }, async ({ page, watch }) => ({
        groups: await treeGroups(page),
        errors: watch.console.filter((m) => m.type === 'error'),
    }));
}

describe('grouping', () => {
    const cases = [
        {
            name: 'groups in the order in which their captions first appear, entries in list order',
            config: 'ДОКУМЕНТ Заказ\nКОНЕЦ\nКОЛЛЕКЦИЯ Клиенты\nКОНЕЦ\nДОКУМЕНТ Счёт\nКОНЕЦ\n',
            tree: [
                { group: '📂 Документы (2)', items: ['Заказ', 'Счёт'] },
                { group: '📂 Справочники (1)', items: ['Клиенты'] },
            ],
        },
        {
            name: 'a block without a name is listed as "<Без имени>"',
            config: 'МЕНЮ\nКОНЕЦ\nНАСТРОЙКИ\nКОНЕЦ\n',
            tree: [
                { group: '📂 Интерфейс (1)', items: ['<Без имени>'] },
                { group: '📂 Настройки системы (1)', items: ['<Без имени>'] },
            ],
        },
        {
            name: 'types outside the caption table are their own captions',
            config: 'ЛОГИКА Общая\nКОНЕЦ\nРОЛЬ Админ\nКОНЕЦ_РОЛИ\nГРУППА Папка\nКОНЕЦ\nЛОГИКА Вторая\nКОНЕЦ\n',
            tree: [
                { group: '📂 ЛОГИКА (2)', items: ['Общая', 'Вторая'] },
                { group: '📂 Роли и Права (1)', items: ['Админ'] },
                { group: '📂 ГРУППА (1)', items: ['Папка'] },
            ],
        },
        {
            name: 'every root type has its caption',
            config: ['НАСТРОЙКИ', 'РОЛЬ', 'ПОЛЬЗОВАТЕЛЬ', 'КОЛЛЕКЦИЯ', 'ДОКУМЕНТ', 'ЖУРНАЛ', 'ПЛАН_СЧЕТОВ', 'API',
                     'СХЕМА_ДАННЫХ', 'ПРОЦЕДУРА', 'РАСПИСАНИЕ', 'ОТЧЁТ', 'МЕНЮ', 'ШАБЛОН']
                .map((type) => `${type} Х\nКОНЕЦ\n`).join(''),
            tree: ['Настройки системы', 'Роли и Права', 'Пользователи', 'Справочники', 'Документы',
                   'Регистры / Журналы', 'Бухгалтерия', 'API Интеграции', 'Схемы Данных', 'Процедуры (Код)',
                   'Фоновые задания', 'Отчеты', 'Интерфейс', 'Печатные формы']
                .map((caption) => ({ group: `📂 ${caption} (1)`, items: ['Х'] })),
        },
        {
            name: 'the comments after the last block are never shown',
            config: '# шапка\nДОКУМЕНТ Заказ\nКОНЕЦ\n\n# хвост файла\n# ещё строка\n',
            tree: [{ group: '📂 Документы (1)', items: ['Заказ'] }],
        },
        {
            name: 'a file of comments only gives an empty tree',
            config: '# только комментарий\n\n',
            tree: [],
        },
        {
            name: 'an empty file gives an empty tree',
            config: '',
            tree: [],
        },
    ];
    for (const { name, config, tree } of cases) {
        test(name, async () => {
            const result = await treeOf(config);
            assert.deepEqual(result.groups, tree);
            assert.deepEqual(result.errors, []);
        });
    }
});

describe('tree entries and group titles', () => {
    const config = 'ДОКУМЕНТ Заказ\nКОНЕЦ\nКОЛЛЕКЦИЯ Клиенты\nКОНЕЦ\nДОКУМЕНТ Счёт\nКОНЕЦ\n';

    test('the entry of the open block alone is marked active', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            assert.equal(await page.locator('#tree .active').count(), 0);
            await treeItem(page, 'Счёт').click();
            assert.deepEqual(await page.$$eval('#tree .active', (nodes) => nodes.map((node) => node.textContent)),
                             ['Счёт']);
            await treeItem(page, 'Клиенты').click();
            assert.deepEqual(await page.$$eval('#tree .active', (nodes) => nodes.map((node) => node.textContent)),
                             ['Клиенты']);
        });
    });

    test('a click on a group title shows that group and closes the open block', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await treeItem(page, 'Клиенты').click();
            await groupTitle(page, 'Документы').click();
            assert.deepEqual(await shownViews(page), ['category-view']);
            assert.equal(await page.textContent('#category-title'), 'Раздел: Документы');
            assert.equal(await page.locator('#tree .active').count(), 0);
        });
    });
});

describe('names that look like markup', () => {
    const hostile = '<img src=x onerror=window.__pwned=1>';
    const config = `# <img src=x onerror=window.__pwned=2>\nДОКУМЕНТ ${hostile}\n    ПОЛЕ <b>жирный</b> &amp;\nКОНЕЦ\n` +
        'КОЛЛЕКЦИЯ a<b>&amp;"\'\nКОНЕЦ\n';

    test('are shown as typed and never run, in the tree, the form, the cards and the preview', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            const imageRequests = await recordRequests(page, '/x');
            assert.deepEqual(await treeGroups(page), [
                { group: '📂 Документы (1)', items: [hostile] },
                { group: '📂 Справочники (1)', items: ['a<b>&amp;"\''] },
            ]);
            await treeItem(page, hostile).click();
            assert.equal(await page.inputValue('#edit-name'), hostile);
            assert.equal(await page.inputValue('#edit-comments'), '# <img src=x onerror=window.__pwned=2>');
            await groupTitle(page, 'Документы').click();
            await groupTitle(page, 'Справочники').click();
            await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));

            assert.equal(await page.locator('img').count(), 0);
            assert.equal(await page.evaluate(() => window.__pwned), undefined);
            assert.deepEqual(imageRequests, []);
            assert.deepEqual(watch.errors, []);
        });
    });
});
