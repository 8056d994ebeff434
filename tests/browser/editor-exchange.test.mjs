// The page and the service: the start-up load with its three outcomes (list, missing file,
// failure), the export with its alerts and the file on disk afterwards, the refused export after
// a failed load, and the leave-page question while changes are not exported.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { fillContent, leavingAsks, recordRequests, sampleConfig, sessionForFile, shownViews, treeGroups, treeItem,
    waitForStartupLoad } from './harness.mjs';

const config = `# Клиенты фирмы
КОЛЛЕКЦИЯ Клиенты
ПОЛЕ ИНН СТРОКА
КОНЕЦ
описание без решётки
РОЛЬ Менеджер
ДОСТУП Клиенты ЧТЕНИЕ
КОНЕЦ
`;

const successText = '✅ Успешно! Файл main.zolm скомпилирован в папку dsl_scripts/';
const failureText = '❌ Ошибка при сохранении конфигурации';
const refusedText = '❌ Конфигурация не была загружена, экспорт отменён: файл оставлен без изменений.';

const session = sessionForFile({ config });

const exportButton = 'text=Скомпилировать и Экспортировать';

async function exportAndWait(page, watch) {
    watch.clear();
    await page.click(exportButton);
    return watch.waitForDialog((dialog) => dialog.type === 'alert');
}

describe('export', () => {
    test('sends the form as it stands and the file is rewritten from the whole list', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            const saves = await recordRequests(page, '/api/save');
            await treeItem(page, 'Клиенты').click();
            await page.fill('#edit-comments', 'описание');
            await fillContent(page, 'ПОЛЕ ИНН СТРОКА\nТАБЛИЧНАЯЧАСТЬ Контакты\nКОЛОНКА Телефон\nКОНЕЦ\n');
            const alert = await exportAndWait(page, watch);
            assert.equal(alert.message, successText);

            assert.equal(saves.length, 1);
            assert.equal(saves[0].method, 'POST');
            assert.equal(saves[0].headers['content-type'], 'application/json');
            assert.deepEqual(JSON.parse(saves[0].body), [
                {
                    id: 1, type: 'КОЛЛЕКЦИЯ', name: 'Клиенты', comments: '# описание',
                    content: 'ПОЛЕ ИНН СТРОКА\nТАБЛИЧНАЯЧАСТЬ Контакты\nКОЛОНКА Телефон\nКОНЕЦ\n',
                },
                {
                    id: 2, type: 'РОЛЬ', name: 'Менеджер', comments: 'описание без решётки',
                    content: 'ДОСТУП Клиенты ЧТЕНИЕ\n',
                },
            ]);
            // The export applies the open block and leaves it open.
            assert.deepEqual(await shownViews(page), ['workspace-area']);
            assert.equal(await page.inputValue('#edit-comments'), '# описание');
        });
        assert.equal(await session.server.readConfig(), [
            '# описание',
            'КОЛЛЕКЦИЯ Клиенты',
            '    ПОЛЕ ИНН СТРОКА',
            '    ТАБЛИЧНАЯЧАСТЬ Контакты',
            '        КОЛОНКА Телефон',
            '    КОНЕЦ',
            'КОНЕЦ',
            '',
            '# описание без решётки',
            'РОЛЬ Менеджер',
            '    ДОСТУП Клиенты ЧТЕНИЕ',
            'КОНЕЦ_РОЛИ',
            '',
            '',
        ].join('\n'));
    });

    test('carries the trailing comments, which the tree never shows, back to the file', async () => {
        const withTail = 'ДОКУМЕНТ Заказ\nКОНЕЦ\n# хвост файла\n';
        await session.withEditor({ config: withTail }, async ({ page, watch }) => {
            const saves = await recordRequests(page, '/api/save');
            await treeItem(page, 'Заказ').click();
            await exportAndWait(page, watch);
            assert.deepEqual(JSON.parse(saves[0].body), [
                { id: 1, type: 'ДОКУМЕНТ', name: 'Заказ', comments: '', content: '' },
                { id: 2, type: 'EOF_COMMENTS', name: '', comments: '# хвост файла', content: '' },
            ]);
        });
        assert.equal(await session.server.readConfig(), 'ДОКУМЕНТ Заказ\nКОНЕЦ\n\n# хвост файла\n');
    });

    // The file has an empty line after every object; it is no part of the next object's comments.
    test('after an export and a new load, an object\'s comments start with their own first line', async () => {
        const expected = [['Администратор', '# --- Роли и права ---'], ['Менеджер', ''], ['admin', '# --- Пользователи ---']];
        const commentsOfEach = async (page) => {
            const found = [];
            for (const [name] of expected) {
                await treeItem(page, name).click();
                await page.waitForFunction((shown) => document.getElementById('edit-name').value === shown, name);
                found.push([name, await page.inputValue('#edit-comments')]);
            }
            return found;
        };
        await session.withEditor({ config: await sampleConfig() }, async ({ page, watch }) => {
            assert.deepEqual(await commentsOfEach(page), expected);
            assert.equal((await exportAndWait(page, watch)).message, successText);
        });
        const exported = await session.server.readConfig();
        assert.match(exported, /\nКОНЕЦ_РОЛИ\n\n# --- Пользователи ---\nПОЛЬЗОВАТЕЛЬ admin\n/);
        // Loaded again, exported again, loaded again: the same comments, and the same file.
        await session.withEditor(async ({ page, watch }) => {
            assert.deepEqual(await commentsOfEach(page), expected);
            assert.equal((await exportAndWait(page, watch)).message, successText);
        });
        assert.equal(await session.server.readConfig(), exported);
        await session.withEditor(async ({ page }) => {
            assert.deepEqual(await commentsOfEach(page), expected);
        });
    });

    test('a list of several pieces of the body (500 blocks each) is sent whole and in order', async () => {
        // 1,201 blocks in the writer's own layout, names of two-byte letters and a four-byte one: the
        // export writes back exactly the file it loaded.
        const many = Array.from({ length: 1201 }, (_, index) =>
            `# объект ${index}\nКОЛЛЕКЦИЯ Справочник${index}😀\n    ПОЛЕ Код СТРОКА\nКОНЕЦ\n\n`).join('');
        await session.withEditor({ config: many }, async ({ page, watch }) => {
            const saves = await recordRequests(page, '/api/save');
            assert.equal((await exportAndWait(page, watch)).message, successText);
            const sent = JSON.parse(saves[0].body).filter((block) => block.type === 'КОЛЛЕКЦИЯ');
            assert.equal(sent.length, 1201);
            assert.deepEqual([sent[499].name, sent[500].name, sent[1200].name],
                ['Справочник499😀', 'Справочник500😀', 'Справочник1200😀']);
        });
        assert.equal(await session.server.readConfig(), many);
    });

    test('a failure answer gives the failure alert and the page keeps its state for a retry', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            await treeItem(page, 'Клиенты').click();
            await page.fill('#edit-name', 'Покупатели');
            // Others name Клиенты: the rename is answered before the export goes.
            await page.click('#btn-apply');
            await page.click('#rename-only');
            await page.route('**/api/save', (route) =>
                route.fulfill({ status: 500, contentType: 'text/plain; charset=utf-8', body: 'диск полон\n' }));
            assert.equal((await exportAndWait(page, watch)).message, failureText);
            assert.equal(await session.server.readConfig(), config);
            assert.equal(await page.inputValue('#edit-name'), 'Покупатели');

            await page.unroute('**/api/save');
            assert.equal((await exportAndWait(page, watch)).message, successText);
        });
        assert.match(await session.server.readConfig(), /^# Клиенты фирмы\nКОЛЛЕКЦИЯ Покупатели\n/);
    });

    test('no answer at all: the alert says so, the console tells, the page keeps its state', async () => {
        await session.withEditor({ config }, async ({ page, watch }) => {
            await treeItem(page, 'Клиенты').click();
            await page.fill('#edit-name', 'Покупатели');
            // Others name Клиенты: the rename is answered before the export goes.
            await page.click('#btn-apply');
            await page.click('#rename-only');
            await page.route('**/api/save', (route) => route.abort('connectionrefused'));
            watch.clear();
            const consoleError = page.waitForEvent('console', (message) => message.type() === 'error');
            await page.click(exportButton);
            await consoleError;
            const alert = await watch.waitForDialog((dialog) => dialog.type === 'alert');
            assert.ok(alert.message.startsWith(failureText + ': сервер конфигуратора не отвечает'), alert.message);
            assert.equal(await page.inputValue('#edit-name'), 'Покупатели');
            assert.deepEqual(await shownViews(page), ['workspace-area']);
        });
        assert.equal(await session.server.readConfig(), config);
    });
});

describe('missing configuration file', () => {
    test('shows the notice, and a block created and exported makes the file', async () => {
        await session.withEditor({ config: null }, async ({ page, watch }) => {
            assert.deepEqual(await treeGroups(page), []);
            const notice = await page.$$eval('#empty-state p', (nodes) => nodes.map((node) => node.textContent));
            assert.deepEqual(notice, [
                'Для редактирования конфигурационного файла вы можете воспользоваться этой утилитой-конфигуратором.',
                'Поместите файл конфигуратора в корневую папку с программой и редактируйте конфигурацию. ' +
                    'Интерфейс конфигуратора доступен по ссылке http://127.0.0.1:8089/',
                'Файл конфигурации не найден!!!!',
                'сначала запустите программу ZOLM чтобы создать конфигурационные файлы, а потом запустите ' +
                    'утилиту-конфигуратор для редактирования конфигурации',
            ]);
            assert.equal(await page.getAttribute('#empty-state a', 'href'), 'http://127.0.0.1:8089/');
            assert.deepEqual(watch.console.filter((message) => message.type === 'error' &&
                                                  message.text.includes('Ошибка при загрузке')), []);

            await page.click('text=➕ Новый объект');
            await page.fill('#new-entity-name', 'Первый');
            await page.locator('#create-modal').getByRole('button', { name: 'Создать', exact: true }).click();
            assert.equal((await exportAndWait(page, watch)).message, successText);

            // Deleting the only block shows the empty state again, and with it the notice.
            await page.click('#btn-delete');
            assert.deepEqual(await shownViews(page), ['empty-state']);
            assert.match(await page.textContent('#empty-state'), /Файл конфигурации не найден!!!!/);
        });
        assert.equal(await session.server.readConfig(), '# --- Новый объект ---\nКОЛЛЕКЦИЯ Первый\nКОНЕЦ\n\n');
    });
});

describe('failed load', () => {
    /**
     * Creates a block and exports: even with a block of its own, the page must not replace the
     * file's blocks, so the export is refused and nothing is posted to `saves`.
     */
    async function assertExportRefused(page, watch, saves) {
        await page.click('text=➕ Новый объект');
        await page.locator('#create-modal').getByRole('button', { name: 'Создать', exact: true }).click();
        assert.equal((await exportAndWait(page, watch)).message, refusedText);
        assert.deepEqual(saves, []);
    }

    const failures = [
        ['an error answer 500', (route) =>
            route.fulfill({ status: 500, contentType: 'text/plain; charset=utf-8', body: 'нет доступа\n' })],
        ['an answer that is no JSON', (route) =>
            route.fulfill({ status: 200, contentType: 'application/json', body: '[{"id":1,' })],
        ['no answer at all', (route) => route.abort('connectionrefused')],
    ];
    for (const [name, answer] of failures) {
        test(`${name}: a console message, an empty tree, and an export that is refused`, async () => {
            const route = (context) => context.route('**/api/load', answer);
            await session.withEditor({ config, route }, async ({ page, watch }) => {
                const saves = await recordRequests(page, '/api/save');
                const messages = watch.console.filter((message) => message.type === 'error' &&
                                                      message.text.startsWith('Ошибка при загрузке данных:'));
                assert.equal(messages.length, 1, JSON.stringify(watch.console));
                assert.deepEqual(await treeGroups(page), []);
                assert.deepEqual(await shownViews(page), ['empty-state']);
                assert.equal(await page.textContent('#empty-state'), 'Выберите объект для редактирования');
                assert.deepEqual(watch.dialogs, []);

                await assertExportRefused(page, watch, saves);
            });
            assert.equal(await session.server.readConfig(), config);
        });
    }

    test('while the load is still unanswered, the export is refused as well', async () => {
        let loadRequested;
        const requested = new Promise((resolve) => (loadRequested = resolve));
        const options = {
            config,
            waitForLoad: false,
            // Holds the load's answer back for the whole test.
            route: (context) => context.route('**/api/load', () => loadRequested()),
        };
        await session.withEditor(options, async ({ page, watch }) => {
            const saves = await recordRequests(page, '/api/save');
            await requested;
            await assertExportRefused(page, watch, saves);
        });
        assert.equal(await session.server.readConfig(), config);
    });

    test('a later successful load lifts the refusal', async () => {
        await session.withEditor({ config }, async ({ context, page, watch }) => {
            await context.route('**/api/load', (route) => route.fulfill({ status: 500, body: 'сбой\n' }));
            await page.reload();
            await waitForStartupLoad(page);
            await context.unroute('**/api/load');
            await page.reload();
            await waitForStartupLoad(page);
            await treeItem(page, 'Менеджер').click();
            assert.equal((await exportAndWait(page, watch)).message, successText);
        });
        assert.equal(await session.server.readConfig(),
                     '# Клиенты фирмы\nКОЛЛЕКЦИЯ Клиенты\n    ПОЛЕ ИНН СТРОКА\nКОНЕЦ\n\n' +
                     '# описание без решётки\nРОЛЬ Менеджер\n    ДОСТУП Клиенты ЧТЕНИЕ\nКОНЕЦ_РОЛИ\n\n');
    });
});

describe('leave-page question', () => {
    // Each case acts on a freshly loaded page, then closes the tab; the browser asks only after a
    // user gesture, so every case clicks first.
    const cases = [
        ['nothing changed: blocks opened and applied (comments gaining their "#" count as unchanged)', false,
         async (page) => {
             await treeItem(page, 'Менеджер').click();
             await page.click('#btn-apply');
             assert.equal(await page.inputValue('#edit-comments'), '# описание без решётки');
             await treeItem(page, 'Клиенты').click();
         }],
        ['an applied edit', true, async (page) => {
            await treeItem(page, 'Клиенты').click();
            await page.fill('#edit-name', 'Покупатели');
            await page.click('#btn-apply');
            await page.click('#rename-only');
            await groupTitle(page);
        }],
        ['an edit still unapplied in the form', true, async (page) => {
            await treeItem(page, 'Клиенты').click();
            await page.click('#edit-content');
            await page.keyboard.type('ПОЛЕ Телефон\n');
        }],
        ['an edit typed and typed back', false, async (page) => {
            await treeItem(page, 'Клиенты').click();
            await page.click('#edit-name');
            await page.keyboard.type('X');
            await page.keyboard.press('Backspace');
        }],
        ['a created block', true, async (page) => {
            await page.click('text=➕ Новый объект');
            await page.locator('#create-modal').getByRole('button', { name: 'Создать', exact: true }).click();
        }],
        ['a deleted block', true, async (page) => {
            await treeItem(page, 'Менеджер').click();
            await page.click('#btn-delete');
        }],
        ['an edit that was exported', false, async (page, watch) => {
            await treeItem(page, 'Клиенты').click();
            await fillContent(page, 'ПОЛЕ Телефон\n');
            await exportAndWait(page, watch);
        }],
        ['an edit after the export', true, async (page, watch) => {
            await treeItem(page, 'Клиенты').click();
            await exportAndWait(page, watch);
            await page.fill('#edit-name', 'Покупатели');
        }],
        ['an edit whose export failed', true, async (page, watch) => {
            await treeItem(page, 'Клиенты').click();
            await page.fill('#edit-name', 'Покупатели');
            await page.click('#btn-apply');
            await page.click('#rename-only');
            await page.route('**/api/save', (route) => route.fulfill({ status: 500, body: 'сбой\n' }));
            await exportAndWait(page, watch);
        }],
    ];

    async function groupTitle(page) {
        await page.locator('#tree > .tree-group').first().click();
    }

    for (const [name, asks, act] of cases) {
        test(`${name}: ${asks ? 'asks' : 'asks nothing'}`, async () => {
            await session.withEditor({ config }, async ({ page, watch }) => {
                await act(page, watch);
                await leavingAsks(page, watch);
                assert.deepEqual(watch.dialogs.map((dialog) => dialog.type), asks ? ['beforeunload'] : []);
            });
        });
    }
});
