// The version history in the page: the list of versions newest first, what a chosen version has
// that the page's configuration has not (and the other way round) by type and name with the
// changed lines, and the restore that replaces the file, loads it again and can be undone.

import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';

import { fillContent, sessionForFile, treeGroups, treeItem } from './harness.mjs';

const first = `КОЛЛЕКЦИЯ Клиенты
    ПОЛЕ ИНН СТРОКА
    ПОЛЕ Телефон СТРОКА
КОНЕЦ

РОЛЬ Менеджер
    ДОСТУП Клиенты ЧТЕНИЕ
КОНЕЦ_РОЛИ

`;
// The configuration now: the role gone, a document added, a field of the collection changed.
const now = `КОЛЛЕКЦИЯ Клиенты
    ПОЛЕ ИНН СТРОКА
    ПОЛЕ Адрес СТРОКА
КОНЕЦ

ДОКУМЕНТ Заказ
    ПОЛЕ Номер СТРОКА
КОНЕЦ

`;

const session = sessionForFile({ config: first });

async function historyFolder() {
    return path.join(session.server.dir, 'dsl_scripts', '.history');
}

/** Starts from `first` with an empty history, then saves `now` over it through the service. */
async function prepareVersions() {
    await fs.rm(await historyFolder(), { recursive: true, force: true });
    await session.server.writeConfig(first);
    const blocks = await (await fetch(new URL('/api/load', session.server.url))).json();
    blocks.splice(1, 1);
    blocks[0].content = 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Адрес СТРОКА\n';
    blocks.push({ id: 9, type: 'ДОКУМЕНТ', name: 'Заказ', comments: '', content: 'ПОЛЕ Номер СТРОКА\n' });
    const saved = await fetch(new URL('/api/save', session.server.url), { method: 'POST', body: JSON.stringify(blocks) });
    assert.equal(saved.status, 200, await saved.text());
    assert.equal(await session.server.readConfig(), now);
}

async function openHistory(page) {
    await page.click('#btn-history');
    await page.locator('#history-modal').waitFor({ state: 'visible' });
    await page.waitForFunction(() => !document.querySelector('#history-list').textContent.includes('Загрузка'));
}

async function historyItems(page) {
    return page.$$eval('#history-list .history-item', (nodes) => nodes.map((node) => ({
        name: node.title, time: node.querySelector('.history-time').textContent, size: node.querySelector('.history-size').textContent,
    })));
}

// What each version in the list says it changes against the file, once every count has come.
async function versionChanges(page) {
    await page.waitForFunction(() => document.querySelectorAll('#history-list .history-changes.pending').length === 0);
    return page.$$eval('#history-list .history-changes', (nodes) => nodes.map((node) => ({ text: node.textContent, title: node.title })));
}

async function chooseVersion(page, index) {
    await page.locator('#history-list .history-item').nth(index).click();
    await page.locator('#history-restore:not([disabled])').waitFor();
}

async function diffText(page) {
    return page.$$eval('#history-diff > *', (nodes) => nodes.map((node) => node.innerText.trim()));
}

describe('version history', () => {
    test('an empty history says so and offers nothing to restore', async () => {
        await fs.rm(await historyFolder(), { recursive: true, force: true });
        await session.withEditor({ config: first }, async ({ page }) => {
            await openHistory(page);
            assert.equal(await page.textContent('#history-list'),
                         'Версий пока нет: при каждом экспорте прежний файл сохраняется здесь.');
            assert.equal(await page.isDisabled('#history-restore'), true);
            await page.locator('#history-modal').getByRole('button', { name: 'Закрыть' }).click();
            assert.equal(await page.isVisible('#history-modal'), false);
        });
    });

    test('the lines after the last block are compared under a caption of their own', async () => {
        await fs.rm(await historyFolder(), { recursive: true, force: true });
        await session.server.writeConfig('КОЛЛЕКЦИЯ Клиенты\n    ПОЛЕ ИНН СТРОКА\nКОНЕЦ\n\n# старый хвост\n');
        const blocks = await (await fetch(new URL('/api/load', session.server.url))).json();
        assert.equal(blocks.at(-1).type, 'EOF_COMMENTS');
        blocks.at(-1).comments = '# новый хвост';
        const saved = await fetch(new URL('/api/save', session.server.url), { method: 'POST', body: JSON.stringify(blocks) });
        assert.equal(saved.status, 200, await saved.text());
        assert.match(await session.server.readConfig(), /# новый хвост/);
        await session.withEditor(async ({ page }) => {
            await openHistory(page);
            await chooseVersion(page, 0);
            assert.deepEqual((await diffText(page)).slice(1),
                             ['Изменены: 1\nСтроки в конце файла\nКомментарии:\n− # старый хвост\n+ # новый хвост']);
        });
    });

    test('lists the versions newest first and shows what a version differs in, by object', async () => {
        await prepareVersions();
        // A save without a condition keeps the file it replaces even when nothing changed.
        const again = await fetch(new URL('/api/save', session.server.url), {
            method: 'POST', body: await (await fetch(new URL('/api/load', session.server.url))).text(),
        });
        assert.equal(again.status, 200);
        await session.withEditor(async ({ page }) => {
            await openHistory(page);
            const items = await historyItems(page);
            assert.equal(items.length, 2);
            for (const item of items) {
                assert.match(item.name, /^main-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}[+-]\d{4}\.zolm$/);
                assert.match(item.time, /^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d$/);
            }
            assert.ok(items[0].name > items[1].name, 'newest first');
            assert.deepEqual(items.map((item) => item.size),
                             [`${Buffer.byteLength(now)} Б`, `${Buffer.byteLength(first)} Б`]);

            await chooseVersion(page, 0);
            assert.deepEqual((await diffText(page)).slice(1), ['Версия совпадает с конфигурацией на странице.']);

            await chooseVersion(page, 1);
            assert.equal(await page.getAttribute('#history-list .history-item.active', 'title'), items[1].name);
            const sections = await diffText(page);
            assert.equal(sections[0], 'Было → стало: версия → конфигурация на странице («−» было в версии, «+» стало на странице).');
            assert.deepEqual(sections.slice(1), [
                'Есть только в версии: 1\nРОЛЬ Менеджер',
                'Нет в версии: 1\nДОКУМЕНТ Заказ',
                'Изменены: 1\nКОЛЛЕКЦИЯ Клиенты\n− ПОЛЕ Телефон СТРОКА\n+ ПОЛЕ Адрес СТРОКА',
            ]);
        });
    });

    test('each version says how many objects it changes against the file, filled in after the list is shown', async () => {
        await prepareVersions();
        // A save of the same blocks keeps a version equal to the file.
        const again = await fetch(new URL('/api/save', session.server.url), {
            method: 'POST', body: await (await fetch(new URL('/api/load', session.server.url))).text(),
        });
        assert.equal(again.status, 200);
        await session.withEditor(async ({ context, page }) => {
            // The counts wait until the test lets them go: the list is there before them.
            let release;
            const held = new Promise((resolve) => {
                release = resolve;
            });
            await context.route(/\/api\/history\/[^/]+\/changes$/, async (route) => {
                await held;
                await route.continue();
            });
            // Changes not exported do not count: the counts are against the file.
            await treeItem(page, 'Клиенты').click();
            await fillContent(page, 'ПОЛЕ Совсем другое СТРОКА\n');
            await page.click('#btn-apply');
            await openHistory(page);
            assert.equal((await historyItems(page)).length, 2);
            assert.deepEqual(await page.$$eval('#history-list .history-changes', (nodes) => nodes.map((node) => node.textContent)),
                             ['изменения считаются…', 'изменения считаются…']);
            release();
            assert.deepEqual(await versionChanges(page), [
                { text: 'совпадает с файлом', title: 'Против файла: есть только в версии — 0, нет в версии — 0, изменены — 0' },
                { text: 'изменяет 3 объекта', title: 'Против файла: есть только в версии — 1, нет в версии — 1, изменены — 1' },
            ]);
        });
    });

    test('a count the service cannot give is said in its place, and the list stays usable', async () => {
        await prepareVersions();
        await session.withEditor(async ({ context, page }) => {
            await context.route(/\/api\/history\/[^/]+\/changes$/, (route) => route.fulfill({ status: 500, body: 'сбой чтения' }));
            await openHistory(page);
            assert.deepEqual(await versionChanges(page), [
                { text: 'изменения не сосчитаны', title: 'сервер ответил 500: сбой чтения' },
            ]);
            await chooseVersion(page, 0);
            assert.match((await diffText(page)).join('\n'), /Есть только в версии: 1\nРОЛЬ Менеджер/);
        });
    });

    test('restores a version after a question, loads it again, and the restore can be undone', async () => {
        await prepareVersions();
        await session.withEditor(async ({ page, watch }) => {
            await openHistory(page);
            await chooseVersion(page, 0);

            // Declined: nothing happens.
            watch.answerConfirm(false);
            await page.click('#history-restore');
            const question = await watch.waitForDialog((dialog) => dialog.type === 'confirm');
            assert.match(question.message, /^Восстановить версию от \d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d\?/);
            assert.match(question.message, /нынешний файл сохранится в истории/);
            assert.equal(await session.server.readConfig(), now);

            watch.answerConfirm(true);
            watch.clear();
            await page.click('#history-restore');
            const done = await watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.match(done.message, /^✅ Версия от .* восстановлена, конфигурация загружена заново\.$/);
            assert.equal(await session.server.readConfig(), first);
            assert.equal(await page.isVisible('#history-modal'), false);
            assert.deepEqual(await treeGroups(page), [
                { group: '📂 Справочники (1)', items: ['Клиенты'] },
                { group: '📂 Роли и Права (1)', items: ['Менеджер'] },
            ]);

            // The file the restore replaced heads the list; restoring it undoes the restore.
            await openHistory(page);
            const items = await historyItems(page);
            assert.equal(items.length, 2);
            await chooseVersion(page, 0);
            assert.deepEqual((await diffText(page)).slice(1), [
                'Есть только в версии: 1\nДОКУМЕНТ Заказ',
                'Нет в версии: 1\nРОЛЬ Менеджер',
                'Изменены: 1\nКОЛЛЕКЦИЯ Клиенты\n− ПОЛЕ Адрес СТРОКА\n+ ПОЛЕ Телефон СТРОКА',
            ]);
            watch.clear();
            await page.click('#history-restore');
            await watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.equal(await session.server.readConfig(), now);
            assert.deepEqual(await treeGroups(page), [
                { group: '📂 Справочники (1)', items: ['Клиенты'] },
                { group: '📂 Документы (1)', items: ['Заказ'] },
            ]);
            // The export after a restore names the restored file and goes through.
            await treeItem(page, 'Заказ').click();
            watch.clear();
            await page.click('text=Скомпилировать и Экспортировать');
            const exported = await watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.equal(exported.message, '✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/');
        });
    });

    test('the comparison includes what the page has not exported yet, and says so', async () => {
        await prepareVersions();
        await session.withEditor(async ({ page }) => {
            await treeItem(page, 'Заказ').click();
            await page.fill('#edit-name', 'Счёт');
            await page.click('#btn-apply');
            // Indentation typed otherwise is no difference: the writer indents anew.
            await treeItem(page, 'Клиенты').click();
            await fillContent(page, 'ПОЛЕ ИНН СТРОКА\n  ПОЛЕ Адрес СТРОКА  \n');
            await page.click('#btn-apply');
            await openHistory(page);
            await chooseVersion(page, 0);
            assert.deepEqual((await diffText(page)).slice(1), [
                'На странице есть изменения, не попавшие в файл: они входят в сравнение и пропадут при восстановлении.',
                'Есть только в версии: 1\nРОЛЬ Менеджер',
                'Нет в версии: 1\nДОКУМЕНТ Счёт',
                'Изменены: 1\nКОЛЛЕКЦИЯ Клиенты\n− ПОЛЕ Телефон СТРОКА\n+ ПОЛЕ Адрес СТРОКА',
            ]);
        });
    });

    test('a large version is compared while it arrives, says how far it is, and gives way to a newer choice', async () => {
        // 40,000 objects; the version before the last save differs from the file in one object.
        const large = (changed) => Array.from({ length: 40000 }, (_, n) => `КОЛЛЕКЦИЯ Склад${n}\n` +
            `    ПОЛЕ Адрес СТРОКА\n    ПОЛЕ ${n === 20000 ? changed : 'Телефон'} СТРОКА\nКОНЕЦ\n\n`).join('');
        await fs.rm(await historyFolder(), { recursive: true, force: true });
        await session.server.writeConfig('МЕНЮ Главное\nКОНЕЦ\n\n');
        for (const config of [large('Телефон'), large('Факс')]) {
            const blocks = config.split('\n\n').filter((text) => text !== '').map((text, n) => {
                const lines = text.split('\n');
                return { id: n + 1, type: 'КОЛЛЕКЦИЯ', name: lines[0].split(' ')[1], comments: '',
                         content: lines.slice(1, -1).join('\n') + '\n' };
            });
            const saved = await fetch(new URL('/api/save', session.server.url), { method: 'POST', body: JSON.stringify(blocks) });
            assert.equal(saved.status, 200, await saved.text());
        }
        assert.equal(await session.server.readConfig(), large('Факс'));
        await session.withEditor(async ({ page }) => {
            // A slow processor: the comparison takes long enough for its progress to show.
            const cdp = await page.context().newCDPSession(page);
            await cdp.send('Emulation.setCPUThrottlingRate', { rate: 20 });
            // Every state of the comparison pane, as it changes.
            await page.evaluate(() => {
                window.diffStates = [];
                new MutationObserver(() => window.diffStates.push(document.getElementById('history-diff').innerText))
                    .observe(document.getElementById('history-diff'), { childList: true, subtree: true, characterData: true });
            });
            await openHistory(page);

            await page.locator('#history-list .history-item').nth(0).click();
            const progress = page.getByRole('status').filter({ hasText: /^Сравнение с версией… сравнено объектов версии: [\d\s\u00a0]+$/ });
            await progress.waitFor();
            // Another choice while the large one is compared: the large one is abandoned.
            await page.locator('#history-list .history-item').nth(1).click();
            await page.locator('#history-restore:not([disabled])').waitFor();
            const small = ['Есть только в версии: 1\nМЕНЮ Главное', /^Нет в версии: 40000\n/];
            const shown = (await diffText(page)).slice(1);
            assert.equal(shown[0], small[0]);
            assert.match(shown[1], small[1]);
            assert.ok(!(await page.evaluate(() => window.diffStates)).some((state) => state.includes('Изменены')));

            // Chosen again and left to finish: the one object that differs.
            await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
            await chooseVersion(page, 0);
            assert.deepEqual((await diffText(page)).slice(1),
                             ['Изменены: 1\nКОЛЛЕКЦИЯ Склад20000\n− ПОЛЕ Телефон СТРОКА\n+ ПОЛЕ Факс СТРОКА']);
            assert.equal(await page.isVisible('#history-diff [role="status"]'), false);
        });
    });
});
