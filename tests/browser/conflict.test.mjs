// Exports that never overwrite a change they have not seen: the page names the file it loaded
// (If-Match with the load's ETag, If-None-Match: * after a 404), and when the file changed on disk
// or in another tab, the conflict dialog offers to load the file again, to overwrite it, or to
// cancel, and loses nothing the user typed.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { contentValue, fillContent, leavingAsks, openEditor, recordRequests, sessionForFile, shownViews, treeGroups,
    treeItem } from './harness.mjs';

const config = `КОЛЛЕКЦИЯ Клиенты
    ПОЛЕ ИНН СТРОКА
КОНЕЦ

РОЛЬ Менеджер
    ДОСТУП Клиенты ЧТЕНИЕ
КОНЕЦ_РОЛИ

`;
// What someone saved meanwhile in a text editor: the same size, one word changed.
const editedOnDisk = config.replace('ИНН', 'КПП');

const successText = '✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/';
const exportButton = 'text=Скомпилировать и Экспортировать';

const session = sessionForFile({ config });

async function editClients(page, content) {
    await treeItem(page, 'Клиенты').click();
    await fillContent(page, content);
}

async function waitForConflict(page) {
    await page.locator('#conflict-modal').waitFor({ state: 'visible' });
    const heading = await page.locator('#conflict-modal').getByRole('heading').textContent();
    // Said once: the title names what happened, no line below repeats it.
    const texts = await page.locator('#conflict-modal p').allTextContents();
    assert.ok(!texts.some((text) => text.includes(heading) || text.includes('Файл конфигурации')), texts.join('|'));
    return heading;
}

async function exportExpectingConflict(page, watch) {
    watch.clear();
    await page.click(exportButton);
    return waitForConflict(page);
}

async function exportExpectingAlert(page, watch) {
    watch.clear();
    await page.click(exportButton);
    return (await watch.waitForDialog((dialog) => dialog.type === 'alert')).message;
}

describe('conflicts', () => {
    test('the export names the loaded file, and each success names the file it wrote', async () => {
        // The tag of the file that the page's start-up load received.
        let loadTag = null;
        const route = async (context) => {
            context.on('response', (response) => {
                if (new URL(response.url()).pathname === '/api/load') loadTag = response.headers().etag;
            });
        };
        await session.withEditor({ config, route }, async ({ page, watch }) => {
            const saves = await recordRequests(page, '/api/save');
            assert.match(loadTag, /^"[0-9a-f]{32}"$/);
            await editClients(page, 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Телефон СТРОКА\n');
            assert.equal(await exportExpectingAlert(page, watch), successText);
            await fillContent(page, 'ПОЛЕ ИНН СТРОКА\n');
            assert.equal(await exportExpectingAlert(page, watch), successText);

            assert.equal(saves.length, 2);
            assert.equal(saves[0].headers['if-match'], loadTag);
            const afterFirst = saves[1].headers['if-match'];
            assert.match(afterFirst, /^"[0-9a-f]{32}"$/);
            assert.notEqual(afterFirst, loadTag);
            assert.equal(saves[0].headers['if-none-match'], undefined);
        });
    });

    test('a change on disk between load and export opens the dialog and keeps the file and the edits', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            await editClients(page, 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Телефон СТРОКА\n');
            await session.server.writeConfig(editedOnDisk);

            const reason = await exportExpectingConflict(page, watch);
            assert.equal(reason, 'Файл конфигурации изменён на диске после загрузки');
            assert.deepEqual(watch.dialogs, []);
            assert.equal(await session.server.readConfig(), editedOnDisk);
            assert.match(session.server.logs(), /\[WARNING\] Сохранение отклонено, файл не изменён: Файл конфигурации изменён на диске после загрузки/);

            // Cancel: the dialog goes, the form and the list are as they were.
            await page.click('#conflict-cancel');
            assert.equal(await page.isVisible('#conflict-modal'), false);
            assert.deepEqual(await shownViews(page), ['workspace-area']);
            assert.equal(await contentValue(page), 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Телефон СТРОКА\n');
            assert.equal(await page.evaluate(() => zolmProbe.store.blocks[0].content), 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Телефон СТРОКА\n');
            assert.equal(await session.server.readConfig(), editedOnDisk);
        });
    });

    test('two tabs export in turn: the second gets the dialog and may overwrite after a second question', async () => {
        await session.server.writeConfig(config);
        const first = await openEditor(session.browser, session.server.url);
        const second = await openEditor(session.browser, session.server.url);
        try {
            await editClients(first.page, 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Первая СТРОКА\n');
            assert.equal(await exportExpectingAlert(first.page, first.watch), successText);
            const firstFile = await session.server.readConfig();
            assert.match(firstFile, /Первая/);

            await editClients(second.page, 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Вторая СТРОКА\n');
            const saves = await recordRequests(second.page, '/api/save');
            assert.equal(await exportExpectingConflict(second.page, second.watch),
                         'Файл конфигурации изменён на диске после загрузки');
            assert.equal(await session.server.readConfig(), firstFile);

            // The first question declined: nothing happens, the dialog stays.
            second.watch.answerConfirm(false);
            await second.page.click('#conflict-overwrite');
            const question = await second.watch.waitForDialog((dialog) => dialog.type === 'confirm');
            assert.match(question.message, /^Перезаписать файл конфигурации версией со страницы\?/);
            assert.equal(await second.page.isVisible('#conflict-modal'), true);
            assert.equal(saves.length, 1);

            // Confirmed: the page's list goes out without a condition and replaces the file.
            second.watch.answerConfirm(true);
            second.watch.clear();
            await second.page.click('#conflict-overwrite');
            await second.watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.equal(second.watch.dialogs.at(-1).message, successText);
            assert.equal(saves.length, 2);
            assert.equal(saves[1].headers['if-match'], undefined);
            assert.equal(saves[1].headers['if-none-match'], undefined);
            assert.match(await session.server.readConfig(), /Вторая/);
            assert.doesNotMatch(await session.server.readConfig(), /Первая/);

            // From here the second tab names the file it wrote again: its next export goes through,
            // and the first tab's gets the dialog.
            assert.equal(await exportExpectingAlert(second.page, second.watch), successText);
            assert.match(saves[2].headers['if-match'], /^"[0-9a-f]{32}"$/);
            await fillContent(first.page, 'ПОЛЕ ИНН СТРОКА\n');
            assert.equal(await exportExpectingConflict(first.page, first.watch),
                         'Файл конфигурации изменён на диске после загрузки');
        } finally {
            await first.close();
            await second.close();
        }
    });

    test('reload after a question that says the changes go: the page shows the file as it is', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            await editClients(page, 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Телефон СТРОКА\n');
            await session.server.writeConfig(editedOnDisk.replace('РОЛЬ Менеджер', 'РОЛЬ Кладовщик'));
            await exportExpectingConflict(page, watch);

            watch.answerConfirm(false);
            await page.click('#conflict-reload');
            const question = await watch.waitForDialog((dialog) => dialog.type === 'confirm');
            assert.match(question.message, /изменения на странице, не попавшие в файл, будут потеряны/);
            assert.equal(await page.isVisible('#conflict-modal'), true);
            assert.equal(await contentValue(page), 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Телефон СТРОКА\n');

            watch.answerConfirm(true);
            await page.click('#conflict-reload');
            await page.locator('#conflict-modal').waitFor({ state: 'hidden' });
            await page.waitForFunction(() => zolmProbe.store.blocks.some((block) => block.name === 'Кладовщик'));
            assert.deepEqual(await shownViews(page), ['empty-state']);
            assert.deepEqual(await treeGroups(page), [
                { group: '📂 Справочники (1)', items: ['Клиенты'] },
                { group: '📂 Роли и Права (1)', items: ['Кладовщик'] },
            ]);
            await treeItem(page, 'Клиенты').click();
            assert.equal(await contentValue(page), '    ПОЛЕ КПП СТРОКА\n');
            // The reloaded file is the one the next export names: it goes through.
            await fillContent(page, 'ПОЛЕ КПП СТРОКА\nПОЛЕ Телефон СТРОКА\n');
            assert.equal(await exportExpectingAlert(page, watch), successText);
            // Nothing is left unexported, so leaving asks nothing.
            assert.equal(await leavingAsks(page, watch), false);
        });
        assert.match(await session.server.readConfig(), /КПП СТРОКА\n    ПОЛЕ Телефон/);
    });

    test('a page that found no file expects none: a file that appeared meanwhile gives the dialog', async () => {
        await session.withEditor({ config: null }, async ({ page, watch }) => {
            const saves = await recordRequests(page, '/api/save');
            await page.click('text=➕ Новый объект');
            await page.fill('#new-entity-name', 'Первый');
            await page.locator('#create-modal').getByRole('button', { name: 'Создать', exact: true }).click();
            await session.server.writeConfig(config);
            assert.equal(await exportExpectingConflict(page, watch), 'Файл конфигурации появился на диске после загрузки');
            assert.equal(saves[0].headers['if-none-match'], '*');
            assert.equal(saves[0].headers['if-match'], undefined);
            assert.equal(await session.server.readConfig(), config);

            // With the file gone again, the same export creates it.
            await page.click('#conflict-cancel');
            await session.server.writeConfig(null);
            assert.equal(await exportExpectingAlert(page, watch), successText);
            assert.match(await session.server.readConfig(), /КОЛЛЕКЦИЯ Первый/);
        });
    });
});
