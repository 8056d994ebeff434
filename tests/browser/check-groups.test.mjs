// The "Проверка конфигурации" panel groups what the checks found: by what is missing and its
// name, by the reason of a structure problem, by the name objects share; each group with its
// counts in words, opening to its places (each going to its object and line, long lists a hundred
// at a time), narrowed to one kind of remark, and the panel made higher, lower or folded away.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { sessionForFile, waitForChecks } from './harness.mjs';
import { caretInContent, checkEntry, checkGroup, checkGroups, checkSummary, openCheckPanel } from './checks-page.mjs';

// 21 small documents name the missing catalogue once each, a large one 1,230 times: 1,251 places
// in 22 objects. Two documents move a missing register, a procedure calls a missing one, two
// catalogues share a name, and the last document is left open.
const small = Array.from({ length: 21 }, (_, index) =>
    `ДОКУМЕНТ Док${index + 1}\n    ПОЛЕ Товар ВЫБОР Справочник.Номенклатура\n    ПОЛЕ Склад ВЫБОР Склады\n` +
    (index < 2 ? '    ДВИЖЕНИЕ Остатки ПРИХОД\n' : '') + 'КОНЕЦ\n\n').join('');
const large = 'ДОКУМЕНТ Большой\n' +
    Array.from({ length: 1230 }, (_, index) => `    ПОЛЕ Товар${index + 1} ВЫБОР Справочник.Номенклатура\n`).join('') + 'КОНЕЦ\n\n';
const config = `КОЛЛЕКЦИЯ Склады
    ПОЛЕ Адрес СТРОКА
КОНЕЦ

КОЛЛЕКЦИЯ Склады
КОНЕЦ

${small}${large}ПРОЦЕДУРА Пересчет
    ВЫЗВАТЬ Проверить
КОНЕЦ

ДОКУМЕНТ Хвост
    ЛОГИКА
`;

const groups = {
    'Ошибки структуры (1)': ['ЛОГИКА без закрывающего слова КОНЕЦ: 1 объект'],
    'Ссылки на несуществующие объекты (1254)': [
        'нет справочника «Номенклатура»: 1\u00a0251 место в 22 объектах',
        'нет регистра «Остатки»: 2 места в 2 объектах',
        'нет процедуры «Проверить»: 1 место в 1 объекте',
    ],
    'Объекты одного типа с одинаковым именем (2)': ['КОЛЛЕКЦИЯ «Склады»: 2 объекта с этим именем'],
};

const session = sessionForFile({ config });

const placesShown = (page, group) => group.locator('xpath=..').locator('.check-entry').evaluateAll((entries) =>
    entries.map((entry) => `${entry.querySelector('.check-entry-where').textContent} | ` +
        entry.querySelector('.check-entry-what').textContent));

describe('the check panel in groups', () => {
    test('groups by kind and by the name missing or shared, with counts in words; the summaries stay', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await waitForChecks(page);
            assert.deepEqual(await checkSummary(page), {
                structure: '⚠ Блоков с ошибками структуры: 1',
                check: '🔍 Проверка конфигурации: замечаний 1257',
            });
            assert.deepEqual(await checkGroups(page), groups);
            // Closed groups list no places.
            assert.equal(await page.locator('#check-panel .check-entry').count(), 0);
            assert.equal(await page.getAttribute('#check-summary', 'aria-expanded'), 'true');
        });
    });

    test('a group opens to its places, a hundred at a time, each going to its object and line', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await waitForChecks(page);
            await openCheckPanel(page);
            const group = checkGroup(page, 'нет справочника «Номенклатура»');
            await group.click();
            assert.equal(await group.getAttribute('aria-expanded'), 'true');
            let places = await placesShown(page, group);
            assert.equal(places.length, 100);
            assert.deepEqual(places.slice(0, 2), ['ДОКУМЕНТ Док1 · строка 1 | нет справочника «Номенклатура»',
                                                  'ДОКУМЕНТ Док2 · строка 1 | нет справочника «Номенклатура»']);
            assert.equal(places[99], 'ДОКУМЕНТ Большой · строка 79 | нет справочника «Номенклатура»');
            const more = group.locator('xpath=..').locator('.check-more');
            assert.equal(await more.textContent(), 'Показать ещё (1\u00a0151)');
            await more.click();
            places = await placesShown(page, group);
            assert.equal(places.length, 200);
            assert.equal(places[199], 'ДОКУМЕНТ Большой · строка 179 | нет справочника «Номенклатура»');
            assert.equal(await more.textContent(), 'Показать ещё (1\u00a0051)');

            await checkEntry(page, 'Большой · строка 150', 'Номенклатура').click();
            assert.equal(await page.inputValue('#edit-name'), 'Большой');
            assert.deepEqual(await caretInContent(page), { line: 150, column: 0, collapsed: true, focused: true, visible: true });

            // From the keyboard: a group opens and closes with Enter and keeps the focus; Tab goes on
            // to its places, Enter opens one.
            const register = checkGroup(page, 'нет регистра «Остатки»');
            await register.focus();
            await page.keyboard.press('Enter');
            await page.locator('#check-panel .check-entry', { hasText: 'Док2 · строка 3' }).waitFor();
            assert.equal(await register.getAttribute('aria-expanded'), 'true');
            assert.equal(await register.evaluate((node) => node === document.activeElement), true);
            await page.keyboard.press('Tab');
            await page.keyboard.press('Tab');
            await page.keyboard.press('Enter');
            assert.equal(await page.inputValue('#edit-name'), 'Док2');
            assert.equal((await caretInContent(page)).line, 3);
            await register.focus();
            await page.keyboard.press(' ');
            assert.equal(await register.getAttribute('aria-expanded'), 'false');
            assert.equal(await page.locator('#check-panel .check-entry', { hasText: 'Док2 · строка 3' }).count(), 0);
            // The other group stays open, with the places it showed.
            assert.equal((await placesShown(page, group)).length, 200);
        });
    });

    test('the groups follow an applied change, the open ones staying open', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await waitForChecks(page);
            await openCheckPanel(page);
            await checkGroup(page, 'нет регистра «Остатки»').click();
            await page.click('text=➕ Новый объект');
            await page.selectOption('#new-entity-type', 'КОЛЛЕКЦИЯ');
            await page.fill('#new-entity-name', 'Номенклатура');
            await page.locator('#create-modal').getByRole('button', { name: 'Создать', exact: true }).click();
            await checkGroup(page, 'нет справочника «Номенклатура»').waitFor({ state: 'detached' });
            assert.deepEqual((await checkGroups(page))['Ссылки на несуществующие объекты (3)'], [
                'нет регистра «Остатки»: 2 места в 2 объектах',
                'нет процедуры «Проверить»: 1 место в 1 объекте',
            ]);
            assert.equal(await checkGroup(page, 'нет регистра «Остатки»').getAttribute('aria-expanded'), 'true');
            assert.equal((await checkSummary(page)).check, '🔍 Проверка конфигурации: замечаний 6');
        });
    });

    test('a kind of remark narrows the panel, and the choice stays', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await waitForChecks(page);
            await openCheckPanel(page);
            const options = await page.$$eval('#check-filter option', (nodes) => nodes.map((node) => node.textContent));
            assert.deepEqual(options, [
                'Все замечания (1\u00a0257)',
                'Ошибки структуры (1)',
                'Ссылки на несуществующие объекты (1\u00a0254)',
                '\u00a0\u00a0\u00a0нет справочника (1\u00a0251)',
                '\u00a0\u00a0\u00a0нет регистра (2)',
                '\u00a0\u00a0\u00a0нет процедуры (1)',
                'Объекты одного типа с одинаковым именем (2)',
            ]);
            await page.selectOption('#check-filter', { label: '\u00a0\u00a0\u00a0нет регистра (2)' });
            assert.deepEqual(await checkGroups(page), {
                'Ссылки на несуществующие объекты (1254)': ['нет регистра «Остатки»: 2 места в 2 объектах'],
            });
            await page.selectOption('#check-filter', { label: 'Объекты одного типа с одинаковым именем (2)' });
            assert.deepEqual(await checkGroups(page), {
                'Объекты одного типа с одинаковым именем (2)': ['КОЛЛЕКЦИЯ «Склады»: 2 объекта с этим именем'],
            });
            // Closed and opened again, the panel shows the same kind.
            await page.click('#check-panel-close');
            assert.equal(await page.isHidden('#check-panel'), true);
            await page.click('#check-summary');
            assert.deepEqual(Object.keys(await checkGroups(page)), ['Объекты одного типа с одинаковым именем (2)']);
            assert.equal(await page.$eval('#check-filter', (select) => select.selectedOptions[0].textContent),
                         'Объекты одного типа с одинаковым именем (2)');
            await page.selectOption('#check-filter', { index: 0 });
            assert.deepEqual(await checkGroups(page), groups);
        });
    });
});

describe('the panel\'s place in the sidebar', () => {
    const height = (page) => page.$eval('#check-panel', (panel) => Math.round(panel.getBoundingClientRect().height));
    const treeHeight = (page) => page.$eval('#tree', (tree) => Math.round(tree.getBoundingClientRect().height));

    test('its top edge sets its height, by keyboard and by mouse, within what the tree leaves', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await waitForChecks(page);
            await openCheckPanel(page);
            const handle = page.locator('#check-panel-resize');
            assert.equal(await handle.getAttribute('role'), 'separator');
            const first = await height(page);

            await page.keyboard.press('Shift');
            await handle.focus();
            assert.deepEqual(await handle.evaluate((node) => [node.matches(':focus-visible'), getComputedStyle(node).outlineStyle]),
                             [true, 'solid']);
            await page.keyboard.press('ArrowUp');
            await page.keyboard.press('ArrowUp');
            assert.equal(await height(page), first + 40);
            assert.equal(await handle.getAttribute('aria-valuenow'), String(first + 40));
            await page.keyboard.press('Home');
            assert.equal(await height(page), 90);
            await page.keyboard.press('End');
            assert.equal(await treeHeight(page), 80);
            const tallest = await height(page);
            assert.equal(await handle.getAttribute('aria-valuemax'), String(tallest));
            await page.keyboard.press('PageDown');
            assert.equal(await height(page), tallest - 100);

            // Dragged by mouse: the edge follows the pointer.
            const box = await handle.boundingBox();
            const before = await height(page);
            await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
            await page.mouse.down();
            await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 150, { steps: 5 });
            await page.mouse.up();
            assert.equal(await height(page), before - 150);

            // Folded away and opened again, it keeps that height; a smaller window makes it fit.
            await page.click('#check-summary');
            assert.equal(await page.isHidden('#check-panel'), true);
            assert.equal(await page.getAttribute('#check-summary', 'aria-expanded'), 'false');
            await page.click('#check-summary');
            assert.equal(await height(page), before - 150);
            await page.keyboard.press('Shift');
            await handle.focus();
            await page.keyboard.press('End');
            await page.setViewportSize({ width: 1024, height: 600 });
            await page.waitForFunction(() => document.getElementById('tree').getBoundingClientRect().height >= 80);
            assert.equal(await treeHeight(page), 80);
        });
    });

    test('"Свернуть" folds it away from the keyboard and gives the focus back to the summary', async () => {
        await session.withEditor({ config }, async ({ page }) => {
            await waitForChecks(page);
            await page.focus('#check-summary');
            await page.keyboard.press('Enter');
            await page.locator('#check-panel-body:not([aria-busy])').waitFor();
            await page.focus('#check-panel-close');
            await page.keyboard.press('Enter');
            assert.equal(await page.isHidden('#check-panel'), true);
            assert.equal(await page.evaluate(() => document.activeElement.id), 'check-summary');
            assert.equal(await page.getAttribute('#structure-summary', 'aria-expanded'), 'false');
            // The structure summary opens it at the structure problems, their group open.
            await page.focus('#structure-summary');
            await page.keyboard.press('Enter');
            await checkEntry(page, 'Хвост · строка 1', 'ЛОГИКА без закрывающего слова КОНЕЦ').waitFor();
        });
    });
});
