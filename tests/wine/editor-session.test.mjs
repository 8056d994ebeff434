// One editor session in Chromium against the Windows executable under Wine: the page loads the
// configuration, a block is opened, edited and renamed with the reference to it, and the export
// rewrites the file. Run by
// tests/wine/run with ZOLM_BIN naming the .exe.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
    contentValue,
    exportedList,
    fillContent,
    launchBrowser,
    openEditor,
    startConfigurator,
    treeItem,
} from '../browser/harness.mjs';

const config = `# Клиенты фирмы
КОЛЛЕКЦИЯ Клиенты
ПОЛЕ ИНН СТРОКА
КОНЕЦ
РОЛЬ Менеджер
ДОСТУП Клиенты ЧТЕНИЕ
КОНЕЦ
`;

let server;
let browser;

before(async () => {
    assert.ok(process.env.ZOLM_BIN?.endsWith('.exe'), 'ZOLM_BIN must name zolm-configurator.exe');
    server = await startConfigurator({ config });
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close().catch(() => {});
    await server?.stop();
});

test('opens a block, edits it and exports it to the file', async () => {
    const { page, watch, close } = await openEditor(browser, server.url);
    try {
        await treeItem(page, 'Клиенты').click();
        assert.equal(await contentValue(page), 'ПОЛЕ ИНН СТРОКА\n');
        await page.fill('#edit-name', 'Покупатели');
        await fillContent(page, 'ПОЛЕ ИНН СТРОКА\nПОЛЕ Телефон СТРОКА\n');
        // The role names the collection: applying the rename asks whether to name it anew there.
        await page.click('#btn-apply');
        await page.locator('#rename-modal').waitFor({ state: 'visible' });
        assert.equal(await page.textContent('#rename-update'), 'Переименовать и обновить ссылки (1)');
        await page.click('#rename-update');
        await page.locator('#rename-modal').waitFor({ state: 'hidden' });
        const list = await exportedList(page, watch);
        assert.equal(list[0].name, 'Покупатели');
        assert.equal(watch.dialogs.at(-1).message, '✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/');
    } finally {
        await close();
    }
    const file = await server.readConfig();
    assert.match(file, /^# Клиенты фирмы\nКОЛЛЕКЦИЯ Покупатели\n\s*ПОЛЕ ИНН СТРОКА\n\s*ПОЛЕ Телефон СТРОКА\n/);
    assert.match(file, /\nРОЛЬ Менеджер\n\s*ДОСТУП Покупатели ЧТЕНИЕ\n/);
    assert.ok(!file.includes('\r'), 'the file is written with LF line ends');
    assert.match(server.logs(), /\[SUCCESS\] Файл успешно сохранен: Z:\\.*\\dsl_scripts\\main\.zolm\n/);
});
