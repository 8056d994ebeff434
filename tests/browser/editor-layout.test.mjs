// The editor page as it opens: document, theme, views, dialogs and their fixed lists, and a
// screenshot of the sample configuration open on a block.

import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';

import { artifactsDir, contentValue, sampleConfig, sessionForFile, shownViews, treeItem } from './harness.mjs';

const fixture = `# Склад
КОЛЛЕКЦИЯ Номенклатура
    ПОЛЕ Артикул СТРОКА
    ПОЛЕ Цена ЧИСЛО
КОНЕЦ

ДОКУМЕНТ ПриходТовара
    ПОЛЕ Поставщик ВЫБОР Контрагенты
    ТАБЛИЧНАЯЧАСТЬ Товары
        КОЛОНКА Номенклатура ВЫБОР Номенклатура
        КОЛОНКА Количество ЧИСЛО
    КОНЕЦ
    КНОПКА "Записать"
КОНЕЦ
`;

const session = sessionForFile({ config: fixture });

describe('the page as it opens', () => {
    test('document, theme and the initial view', async () => {
        await session.withEditor(async ({ page, watch }) => {
            assert.equal(await page.title(), 'ZOLM Визуальный Конфигуратор');
            assert.equal(await page.getAttribute('html', 'lang'), 'ru');
            assert.equal(await page.getAttribute('meta[name="viewport"]', 'content'),
                         'width=device-width, initial-scale=1.0');

            const theme = await page.evaluate(() => {
                const style = getComputedStyle(document.documentElement);
                return ['--bg-color', '--panel-bg', '--text-color', '--border-color', '--accent-color', '--hover-bg']
                    .map((name) => [name, style.getPropertyValue(name).trim()]);
            });
            assert.deepEqual(Object.fromEntries(theme), {
                '--bg-color': '#1e1e1e',
                '--panel-bg': '#252526',
                '--text-color': '#d4d4d4',
                '--border-color': '#3e3e42',
                '--accent-color': '#007acc',
                '--hover-bg': '#2a2d2e',
            });

            assert.deepEqual(await shownViews(page), ['empty-state']);
            assert.equal(await page.textContent('#empty-state'), 'Выберите объект для редактирования');
            assert.equal(await page.isHidden('#create-modal'), true);
            assert.equal(await page.isHidden('#add-content-modal'), true);
            for (const id of ['edit-comments', 'edit-type', 'edit-name']) {
                assert.equal(await page.inputValue(`#${id}`), '', id);
            }
            assert.equal(await contentValue(page), '', 'edit-content');
            assert.equal(await page.textContent('#category-content'), '');
            assert.equal(await page.textContent('#preview-content'), '');
            assert.equal(await page.textContent('#header'), 'Конфигурация ZOLM');
            assert.deepEqual(watch.errors, []);
            assert.deepEqual(watch.console.filter((message) => message.type === 'error'), []);
        });
    });

    test('the page never scrolls as a whole, the tree does', async () => {
        const many = Array.from({ length: 120 }, (_, index) => `КОЛЛЕКЦИЯ Справочник${index}\nКОНЕЦ\n`).join('');
        try {
            await session.withEditor({ config: many, viewport: { width: 1200, height: 600 } }, async ({ page }) => {
                const sizes = await page.evaluate(() => {
                    const tree = document.getElementById('tree');
                    return {
                        pageScrolls: document.documentElement.scrollHeight > window.innerHeight,
                        treeScrolls: tree.scrollHeight > tree.clientHeight,
                        sidebarWidth: document.getElementById('sidebar').getBoundingClientRect().width,
                    };
                });
                assert.deepEqual(sizes, { pageScrolls: false, treeScrolls: true, sidebarWidth: 300 });
            });
        } finally {
            await session.server.writeConfig(fixture);
        }
    });

    test('a block opens in the form above the preview, beside the tree', async () => {
        await session.withEditor(async ({ page }) => {
            await treeItem(page, 'ПриходТовара').click();
            assert.deepEqual(await shownViews(page), ['workspace-area']);
            const boxes = await page.evaluate(() =>
                Object.fromEntries(['sidebar', 'editor-form', 'toolbar', 'preview-area'].map((id) => {
                    const box = document.getElementById(id).getBoundingClientRect();
                    return [id, { left: box.left, right: box.right, top: box.top, bottom: box.bottom }];
                })));
            assert.ok(boxes.sidebar.right <= boxes['editor-form'].left, 'the tree is left of the form');
            assert.ok(boxes['editor-form'].bottom <= boxes.toolbar.top, 'the toolbar is under the form');
            assert.ok(boxes.toolbar.bottom <= boxes['preview-area'].top, 'the preview is under the toolbar');
        });
    });
});

describe('dialogs', () => {
    test('the class "hidden" wins over the display mode of views and dialogs', async () => {
        await session.withEditor(async ({ page }) => {
            const displays = await page.evaluate(() =>
                ['category-view', 'workspace-area', 'create-modal', 'add-content-modal'].map((id) => {
                    const node = document.getElementById(id);
                    const hidden = getComputedStyle(node).display;
                    node.classList.remove('hidden');
                    const shown = getComputedStyle(node).display;
                    node.classList.add('hidden');
                    return [id, hidden, shown];
                }));
            for (const [id, hidden, shown] of displays) {
                assert.equal(hidden, 'none', id);
                assert.equal(shown, 'flex', id);
            }
        });
    });

    test('a click on the overlay outside the panel leaves the new-object dialog open (Esc closes it)', async () => {
        await session.withEditor(async ({ page }) => {
            await page.click('text=➕ Новый объект');
            assert.equal(await page.isVisible('#create-modal'), true);
            await page.mouse.click(5, 5);
            assert.equal(await page.isVisible('#create-modal'), true);
            await page.keyboard.press('Escape');
            assert.equal(await page.isHidden('#create-modal'), true);
            await page.click('text=➕ Новый объект');
            await page.locator('#create-modal').getByRole('button', { name: 'Отмена', exact: true }).click();
            assert.equal(await page.isHidden('#create-modal'), true);
        });
    });

    test('the new-object list offers the fourteen block types, the first chosen', async () => {
        await session.withEditor(async ({ page }) => {
            const options = await page.$$eval('#new-entity-type option', (nodes) =>
                nodes.map((node) => [node.value, node.textContent]));
            assert.deepEqual(options, [
                ['КОЛЛЕКЦИЯ', 'Справочник (КОЛЛЕКЦИЯ)'],
                ['ДОКУМЕНТ', 'Документ (ДОКУМЕНТ)'],
                ['ЖУРНАЛ', 'Регистр / Журнал (ЖУРНАЛ)'],
                ['ОТЧЁТ', 'Отчет (ОТЧЁТ)'],
                ['ПРОЦЕДУРА', 'Процедура (ПРОЦЕДУРА)'],
                ['РОЛЬ', 'Роль (РОЛЬ)'],
                ['ПОЛЬЗОВАТЕЛЬ', 'Пользователь (ПОЛЬЗОВАТЕЛЬ)'],
                ['ПЛАН_СЧЕТОВ', 'План счетов (ПЛАН_СЧЕТОВ)'],
                ['API', 'API Интеграция (API)'],
                ['СХЕМА_ДАННЫХ', 'Схема данных API (СХЕМА_ДАННЫХ)'],
                ['РАСПИСАНИЕ', 'Фоновое задание / Планировщик (РАСПИСАНИЕ)'],
                ['ШАБЛОН', 'Печатная форма (ШАБЛОН)'],
                ['МЕНЮ', 'Меню (МЕНЮ)'],
                ['НАСТРОЙКИ', 'Настройки системы (НАСТРОЙКИ)'],
            ]);
            assert.equal(await page.inputValue('#new-entity-type'), 'КОЛЛЕКЦИЯ');
            assert.equal(await page.getAttribute('#new-entity-name', 'placeholder'), 'Например: СводкаПродаж');
        });
    });

    test('the element list holds the fifteen ready-made lines, \\n written as two characters', async () => {
        await session.withEditor(async ({ page }) => {
            const options = await page.$$eval('#add-content-keyword option', (nodes) =>
                nodes.map((node) => [node.textContent, node.value]));
            assert.deepEqual(options, [
                ['ПОЛЕ (Реквизит/Строка/Число)', 'ПОЛЕ '],
                ['ПОЛЕ ВЫБОР (Ссылка на справочник)', 'ПОЛЕ НовыйРеквизит ВЫБОР Справочник'],
                ['ТАБЛИЧНАЯЧАСТЬ (Блок таблицы)', 'ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\\nКОЛОНКА Реквизит1\\nКОНЕЦ'],
                ['ИЗМЕРЕНИЕ (Для регистра)', 'ИЗМЕРЕНИЕ '],
                ['РЕСУРС (Для регистра)', 'РЕСУРС '],
                ['КНОПКА (Команда)', 'КНОПКА "Имя" '],
                ['ДВИЖЕНИЕ (Проводка по регистру)', 'ДВИЖЕНИЕ ИмяРегистра ПРИХОД ПОЛЯ Склад=Склад, Сумма=Сумма'],
                ['ДВИЖЕНИЕ (Бух. проводка)', 'ДВИЖЕНИЕ БухгалтерскиеПроводки ДЕБЕТ 41 КРЕДИТ 60 ПОЛЯ Сумма=Сумма'],
                ['ЛОГИКА (Блок кода / ПРИ СОЗДАНИИ)', 'ЛОГИКА\\nПРИ СОЗДАНИИ\\n\\nКОНЕЦ\\nКОНЕЦ'],
                ['ЗАПРОС (SQL для отчета)', 'ЗАПРОС ""'],
                ['АВТОНУМЕРАЦИЯ', 'АВТОНУМЕРАЦИЯ "ПРФ-{YYYY}-{0000}" ПОЛЕ Номер'],
                ['ВВОД_НА_ОСНОВАНИИ', 'ВВОД_НА_ОСНОВАНИИ ДругойДокумент'],
                ['ДОСТУП (Для роли)', 'ДОСТУП ИмяСправочника ЧТЕНИЕ, ДОБАВЛЕНИЕ'],
                ['ОГРАНИЧЕНИЕ_ДОСТУПА (RLS)', 'ОГРАНИЧЕНИЕ_ДОСТУПА ИмяСправочника ГДЕ Условие'],
                ['API_ЭНДПОИНТ (Маршрут)',
                 'API_ЭНДПОИНТ "/api/v1/path"\\nМЕТОД GET\\nОБЪЕКТ ИмяОбъекта\\nКОНЕЦ_ЭНДПОИНТА'],
            ]);
        });
    });
});

describe('form fields and buttons', () => {
    test('the type field shows the type and takes no typing', async () => {
        await session.withEditor(async ({ page }) => {
            await treeItem(page, 'Номенклатура').click();
            await page.click('#edit-type');
            await page.keyboard.type('ЧТО-ТО');
            assert.equal(await page.inputValue('#edit-type'), 'КОЛЛЕКЦИЯ');
        });
    });

    test('buttons with a colour of their own keep it under the pointer, the others darken', async () => {
        await session.withEditor(async ({ page }) => {
            await treeItem(page, 'Номенклатура').click();
            const cases = [
                ['#btn-delete', 'rgb(217, 83, 79)'],
                ['#btn-apply', 'rgb(51, 51, 51)'],
                ['text=➕ Добавить элемент', 'rgb(6, 95, 70)'],
                ['text=Скомпилировать и Экспортировать', 'rgb(0, 95, 158)'],
                ['text=➕ Новый объект', 'rgb(0, 95, 158)'],
            ];
            for (const [selector, colour] of cases) {
                await page.hover(selector);
                assert.equal(await page.$eval(selector, (node) => getComputedStyle(node).backgroundColor), colour,
                             selector);
            }
        });
    });
});

test('screenshot: the sample configuration open on a block', async () => {
    const sample = await sampleConfig();
    try {
        await session.withEditor({ config: sample ?? fixture }, async ({ page, watch }) => {
            // Open a document when the sample has one, else the first block.
            const firstDocument = page.locator('#tree > .tree-group:has-text("Документы") + .tree-item');
            const target = (await firstDocument.count()) > 0 ? firstDocument.first() : page.locator('#tree > .tree-item').first();
            await target.click();
            assert.deepEqual(await shownViews(page), ['workspace-area']);
            assert.notEqual(await page.inputValue('#edit-type'), '');
            await page.screenshot({ path: path.join(await artifactsDir(), 'editor-sample-open-block.png') });
            assert.deepEqual(watch.errors, []);
        });
    } finally {
        await session.server.writeConfig(fixture);
    }
});
