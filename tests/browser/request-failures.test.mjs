// Every failed request tells the user what failed and that nothing was saved, and the page keeps its
// changes: the export with the service stopped or the network gone, the start-up load (said above the
// tree, with a way to try again), the load again, the version history and the restore.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { leavingAsks, openEditor, startSession, treeGroups, treeItem } from './harness.mjs';

const config = `КОЛЛЕКЦИЯ Клиенты
    ПОЛЕ ИНН СТРОКА
КОНЕЦ
`;

let session;
before(async () => {
    session = await startSession({ config });
});
after(async () => {
    await session?.stop();
});

const exportFailure = /^❌ Ошибка при сохранении конфигурации: сервер конфигуратора не отвечает \(он остановлен или соединение прервано\)\.\n\nФайл конфигурации не изменён; изменения остались на странице, экспорт можно повторить\.$/;

async function editAndExport(page, watch) {
    await treeItem(page, 'Клиенты').click();
    await page.fill('#edit-name', 'Покупатели');
    watch.clear();
    await page.click('text=Скомпилировать и Экспортировать');
    return (await watch.waitForDialog((dialog) => dialog.type === 'alert')).message;
}

describe('a failed export', () => {
    test('with the service stopped: the alert says so and the changes stay in the page', async () => {
        const editor = await openEditor(session.browser, session.server.url);
        try {
            await session.server.stop();
            assert.match(await editAndExport(editor.page, editor.watch), exportFailure);
            assert.equal(await editor.page.inputValue('#edit-name'), 'Покупатели');
            assert.equal(await leavingAsks(editor.page, editor.watch), true);
        } finally {
            await editor.close().catch(() => {});
            await session.restart({ config });
        }
    });

    test('with the network gone: the same, and the export can be repeated once it is back', async () => {
        let down = true;
        const route = (context) => context.route('**/api/save', (answer) => (down ? answer.abort('internetdisconnected')
                                                                                  : answer.continue()));
        const editor = await openEditor(session.browser, session.server.url, { route });
        try {
            assert.match(await editAndExport(editor.page, editor.watch), exportFailure);
            assert.equal(await session.server.readConfig(), config);
            down = false;
            editor.watch.clear();
            await editor.page.click('text=Скомпилировать и Экспортировать');
            assert.equal((await editor.watch.waitForDialog((dialog) => dialog.type === 'alert')).message,
                         '✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/');
            assert.match(await session.server.readConfig(), /^КОЛЛЕКЦИЯ Покупатели\n/);
        } finally {
            await editor.close();
            await session.server.writeConfig(config);
        }
    });
});

describe('a failed load', () => {
    test('is said above the tree with its reason, and "Загрузить снова" loads once the service answers', async () => {
        let answer = 'not json';
        const route = (context) => context.route('**/api/load', (request) =>
            (answer === 'not json' ? request.fulfill({ status: 200, contentType: 'application/json', body: '[{"id":' })
                                   : request.continue()));
        const editor = await openEditor(session.browser, session.server.url, { route });
        try {
            const notice = editor.page.locator('#load-failure');
            assert.equal(await notice.getAttribute('role'), 'alert');
            assert.deepEqual(await notice.locator('p').allTextContents(), [
                '❌ Конфигурация не загружена: ответ сервера не является JSON.',
                'Файл конфигурации на диске не изменён. Экспорт отключён, пока конфигурация не загрузится.',
            ]);
            answer = 'pass';
            await notice.getByRole('button', { name: 'Загрузить снова' }).click();
            await notice.waitFor({ state: 'hidden' });
            assert.deepEqual((await treeGroups(editor.page)).map((group) => group.items), [['Клиенты']]);
        } finally {
            await editor.close();
        }
    });

    const failures = [
        ['no answer', (request) => request.abort('connectionrefused'),
         'сервер конфигуратора не отвечает (он остановлен или соединение прервано)'],
        ['an error answer', (request) => request.fulfill({ status: 500, contentType: 'text/plain', body: 'нет доступа' }),
         'сервер ответил 500: нет доступа'],
        ['no list', (request) => request.fulfill({ status: 200, contentType: 'application/json', body: '{}' }),
         'ответ сервера не является списком блоков'],
    ];
    for (const [name, fail, reason] of failures) {
        test(`${name}: the reason is named`, async () => {
            const route = (context) => context.route('**/api/load', fail);
            const editor = await openEditor(session.browser, session.server.url, { route });
            try {
                assert.equal(await editor.page.textContent('#load-failure-reason'), `❌ Конфигурация не загружена: ${reason}.`);
            } finally {
                await editor.close();
            }
        });
    }
});

describe('the version history', () => {
    test('a list that is no JSON, a version that cannot be read and a restore without an answer are said', async () => {
        const versions = JSON.stringify([{ name: 'main-2026-12-17T06-55-12-345+0300.zolm', time: '2026-12-17T06:55:12.345+03:00',
                                           modified: '2026-12-17T03:55:12Z', size: 40 }]);
        let list = 'broken';
        const route = async (context) => {
            await context.route('**/api/history', (request) => request.fulfill({
                status: 200, contentType: 'application/json', body: list === 'broken' ? '<html>' : versions }));
            await context.route('**/api/history/*', (request) => request.fulfill({ status: 200, body: '{"a":1}' }));
            await context.route('**/api/history/*/restore', (request) => request.abort('connectionreset'));
        };
        const editor = await openEditor(session.browser, session.server.url, { route });
        const { page, watch } = editor;
        try {
            await page.click('#btn-history');
            await page.locator('#history-list', { hasText: '❌' }).waitFor();
            assert.equal(await page.textContent('#history-list'),
                         '❌ Не удалось загрузить историю версий: ответ сервера не является JSON');
            await page.click('#history-close');
            list = 'fine';
            await page.click('#btn-history');
            await page.locator('#history-list .history-item').first().click();
            await page.locator('#history-diff', { hasText: '❌' }).waitFor();
            assert.equal(await page.textContent('#history-diff'),
                         '❌ Не удалось загрузить версию: ответ сервера не является списком блоков');
            assert.equal(await page.isDisabled('#history-restore'), true);
        } finally {
            await editor.close();
        }
        // The restore gets no answer: said, and nothing changes.
        const restoring = async (context) => {
            await context.route('**/api/history', (request) => request.fulfill({ status: 200, contentType: 'application/json',
                                                                                 body: versions }));
            await context.route('**/api/history/*', (request) => request.fulfill({ status: 200, body: '[]' }));
            await context.route('**/api/history/*/restore', (request) => request.abort('connectionreset'));
        };
        const second = await openEditor(session.browser, session.server.url, { route: restoring });
        try {
            await second.page.click('#btn-history');
            await second.page.locator('#history-list .history-item').first().click();
            await second.page.locator('#history-restore:not([disabled])').waitFor();
            second.watch.clear();
            await second.page.click('#history-restore');
            const alert = await second.watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.equal(alert.message, '❌ Не удалось восстановить версию: сервер конфигуратора не отвечает (он остановлен ' +
                         'или соединение прервано).\n\nФайл конфигурации не изменён, изменения на странице сохранены.');
            assert.deepEqual((await treeGroups(second.page)).map((group) => group.items), [['Клиенты']]);
        } finally {
            await second.close();
        }
        assert.equal(watch.errors.length, 0);
    });
});
