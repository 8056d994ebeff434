// The start-up load in two steps: the tree drawn from the outline (types and names) while the
// blocks' texts still arrive, with a progress line; what the page allows meanwhile (a block or a
// group chosen opens once the texts are in, the export is refused); the outline replaced when the
// file changed between the two answers; and the checks after the load, run in slices, complete.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { groupTitle, sessionForFile, treeGroups, treeItem, waitForChecks, waitForStartupLoad }
    from './harness.mjs';

const config = '# Клиенты фирмы\nКОЛЛЕКЦИЯ Клиенты\n    ПОЛЕ ИНН СТРОКА\nКОНЕЦ\n\n' +
    'ДОКУМЕНТ Заказ\n    ПОЛЕ Клиент ВЫБОР Клиенты\nКОНЕЦ\n';
const notLoadedExportText = '❌ Конфигурация не была загружена, экспорт отменён: файл оставлен без изменений.';

const session = sessionForFile({ config });

/** Creates a block (allowed while the texts load: its own texts are there) and exports. */
async function createAndExport(page, watch) {
    await page.click('text=➕ Новый объект');
    await page.locator('#create-modal').getByRole('button', { name: 'Создать', exact: true }).click();
    const alerted = watch.waitForDialog((dialog) => dialog.type === 'alert');
    await page.click('#btn-export');
    return (await alerted).message;
}

/** Holds the answer of "/api/load" back until release() is called. */
async function holdLoad(context) {
    let release;
    const released = new Promise((resolve) => (release = resolve));
    let requested;
    const asked = new Promise((resolve) => (requested = resolve));
    await context.route('**/api/load', async (route) => {
        requested();
        await released;
        await route.continue();
    });
    return { release: () => release(), asked };
}

describe('the start-up load', () => {
    test('draws the tree from the outline first; a chosen block opens once its texts are in', async () => {
        let held = null;
        const route = async (context) => {
            held = await holdLoad(context);
        };
        await session.withEditor({ config, route, waitForLoad: false }, async ({ page, watch }) => {
            await treeItem(page, 'Заказ').waitFor();
            await held.asked;
            assert.deepEqual(await treeGroups(page), [
                { group: '📂 Справочники (1)', items: ['Клиенты'] },
                { group: '📂 Документы (1)', items: ['Заказ'] },
            ]);
            // The texts are still on their way: the tree says it is busy, the line says how far.
            assert.equal(await page.getAttribute('#tree', 'aria-busy'), 'true');
            const progress = page.locator('#load-progress');
            assert.match(await progress.textContent(), /^в дереве 2 объектов; (загрузка содержимого…|содержимое: получено)/);

            // A new block can be made and edited, but nothing is exported until the texts are in.
            assert.equal(await createAndExport(page, watch), notLoadedExportText);
            assert.equal(await page.inputValue('#edit-name'), 'НовыйОбъект');
            // Chosen now, the block opens later.
            await treeItem(page, 'Заказ').click();
            assert.equal(await progress.textContent(), '«Заказ» — откроется, когда загрузится содержимое');
            assert.equal(await page.inputValue('#edit-name'), 'НовыйОбъект');

            held.release();
            await waitForStartupLoad(page);
            await page.waitForFunction(() => !document.getElementById('workspace-area').classList.contains('hidden'));
            assert.equal(await page.inputValue('#edit-name'), 'Заказ');
            assert.equal(await page.evaluate(() => window.zolmProbe.contentEditor.text()), '    ПОЛЕ Клиент ВЫБОР Клиенты\n');
            assert.equal(await progress.isHidden(), true);
            // The block made meanwhile stays, after the file's blocks.
            assert.deepEqual((await treeGroups(page)).map((group) => group.group),
                             ['📂 Справочники (2)', '📂 Документы (1)']);
            assert.deepEqual(watch.errors, []);
        });
    });

    test('a group chosen while the texts load shows its cards once they are in', async () => {
        let held = null;
        const route = async (context) => {
            held = await holdLoad(context);
        };
        await session.withEditor({ config, route, waitForLoad: false }, async ({ page }) => {
            await groupTitle(page, 'Справочники').waitFor();
            await held.asked;
            await groupTitle(page, 'Справочники').click();
            assert.equal(await page.textContent('#load-progress'), 'Раздел «Справочники» — откроется, когда загрузится содержимое');
            held.release();
            await page.waitForFunction(() => !document.getElementById('category-view').classList.contains('hidden'));
            assert.equal(await page.textContent('#category-title'), 'Раздел: Справочники');
            await page.locator('#category-content .entity-card').filter({ hasText: 'ИНН' }).waitFor();
        });
    });

    test('when the file changed between the outline and the load, the load\'s blocks are shown', async () => {
        const outline = JSON.stringify({ blocks: [[1, 0, 'Старое'], [2, 0, 'Удалённое']], types: ['КОЛЛЕКЦИЯ'] });
        const route = (context) => context.route('**/api/outline', (route) =>
            route.fulfill({ status: 200, contentType: 'application/json', headers: { ETag: '"0"' }, body: outline }));
        await session.withEditor({ config, route }, async ({ page, watch }) => {
            assert.deepEqual(await treeGroups(page), [
                { group: '📂 Справочники (1)', items: ['Клиенты'] },
                { group: '📂 Документы (1)', items: ['Заказ'] },
            ]);
            await treeItem(page, 'Клиенты').click();
            assert.equal(await page.inputValue('#edit-comments'), '# Клиенты фирмы');
            assert.deepEqual(watch.errors, []);
        });
    });

    test('a file read by the outline but failing in the load leaves an empty tree and a refused export', async () => {
        const route = (context) => context.route('**/api/load', (route) =>
            route.fulfill({ status: 500, contentType: 'text/plain; charset=utf-8', body: 'сбой\n' }));
        await session.withEditor({ config, route }, async ({ page, watch }) => {
            assert.deepEqual(await treeGroups(page), []);
            assert.equal(await page.locator('#load-progress').isHidden(), true);
            assert.equal(await createAndExport(page, watch), notLoadedExportText);
        });
    });
});

describe('the checks after the load of a large configuration', () => {
    // Enough blocks that the checks take several slices.
    const blocks = 12000;
    const large = Array.from({ length: blocks }, (_, index) =>
        `ДОКУМЕНТ Документ${index}\n    ПОЛЕ Клиент ВЫБОР Клиенты\n    ПОЛЕ Склад ВЫБОР Склад${index % 3}\nКОНЕЦ\n`).join('\n') +
        '\nКОЛЛЕКЦИЯ Клиенты\n    ПОЛЕ ИНН СТРОКА\nКОНЕЦ\n\nКОЛЛЕКЦИЯ Склад0\nКОНЕЦ\n';

    test('say how far they are and still find every problem', async () => {
        await session.withEditor({ config: large }, async ({ page }) => {
            await waitForChecks(page);
            await page.locator('#check-progress').waitFor({ state: 'hidden' });
            // Two of every three documents name a warehouse that does not exist.
            assert.equal(await page.textContent('#check-summary'), '🔍 Проверка конфигурации: замечаний 8000');
            assert.equal(await page.textContent('#structure-summary'), '✓ Ошибок структуры нет');
        });
    });
});
