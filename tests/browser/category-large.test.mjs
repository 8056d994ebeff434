// A group of many blocks: only the cards near the visible part of the category view are in the
// document, in a grid whose rows follow each other with their gaps however tall their cards are;
// scrolling draws the others, down to the last card, every card shows its rows, the keyboard
// moves between the cards (drawing them as it goes) and opens them, a new window size lays the
// grid out again, and a newer group click stops the work of the one before.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { editorForFile, shownViews } from './harness.mjs';
import { cardTitle, openGroup, readCards, scrollCardsTo } from './preview-page.mjs';

const count = 150;
// Cards of different heights: one to five rows, every thirteenth fifteen rows, every seventeenth
// a title long enough to wrap.
const rowCount = (index) => (index % 13 === 5 ? 15 : 1 + (index % 5));
const titleOf = (index) => (index % 17 === 3 ? `Документ${index}_${'ОченьДлинноеНазвание'.repeat(4)}` : `Документ${index}`);
const fixture = Array.from({ length: count }, (_, index) => `ДОКУМЕНТ ${titleOf(index)}\n` +
    Array.from({ length: rowCount(index) - 1 }, (_, row) => `    ПОЛЕ Номер${index}_${row} ЧИСЛО\n`).join('') +
    `    КНОПКА "Записать ${index}"\nКОНЕЦ\n`).join('\n') +
    '\nКОЛЛЕКЦИЯ Склады\n    ПОЛЕ Адрес СТРОКА\nКОНЕЦ\n';

const { editor } = editorForFile({ config: fixture });

const rowsOf = (index) => [
    ...Array.from({ length: rowCount(index) - 1 }, (_, row) => `ПОЛЕ | Номер${index}_${row} | ЧИСЛО@#4ec9b0`),
    `КНОПКА | "Записать ${index}" | [🖱 Клик]@#555555`,
];
const indexOf = (title) => Number(/^Документ(\d+)/.exec(title)[1]);

/** Lets the page draw what a scroll or a key asked for: a frame and the tasks after it. */
function settle(page) {
    return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

async function scrollView(page, to) {
    await page.$eval('#category-view', (view, to) => {
        view.scrollTop = to === 'end' ? view.scrollHeight : to;
    }, to);
    await settle(page);
}

/**
 * The cards in the document as the user sees them placed: title, left edge and top and bottom
 * relative to the visible part of the view; and the view's visible height and the grid's columns.
 */
function drawnCards(page) {
    return page.evaluate(() => {
        const view = document.getElementById('category-view');
        const top = view.getBoundingClientRect().top + view.clientTop;
        const grid = document.getElementById('category-content');
        const cards = [...grid.children].map((card) => {
            const box = card.getBoundingClientRect();
            return { title: card.querySelector('.entity-title').textContent, left: Math.round(box.left),
                     top: box.top - top, bottom: box.bottom - top };
        });
        return { cards, viewHeight: view.clientHeight, atTop: view.scrollTop === 0,
                 columns: getComputedStyle(grid).gridTemplateColumns.split(' ').length };
    });
}

/**
 * Checks that the drawn cards are consecutive cards of the group laid out as the grid lays them
 * out: rows of `columns` cards side by side, each row 20 px below the one before, covering the
 * visible part and not much more; gives the drawn cards.
 */
async function assertGridRight(page, columns) {
    const drawn = await drawnCards(page);
    const { cards, viewHeight } = drawn;
    if (columns !== undefined) assert.equal(drawn.columns, columns);
    assert.ok(cards.length > 0 && cards.length < count, `${cards.length} cards drawn of ${count}`);
    const first = indexOf(cards[0].title);
    cards.forEach((card, at) => assert.equal(indexOf(card.title), first + at, 'cards in list order, none left out'));
    assert.equal(first % drawn.columns, 0, 'the drawn part begins with a whole row');
    const rows = [];
    for (let at = 0; at < cards.length; at += drawn.columns) rows.push(cards.slice(at, at + drawn.columns));
    for (const row of rows) {
        for (const card of row) assert.ok(Math.abs(card.top - row[0].top) < 1, `${card.title} in the row of ${row[0].title}`);
        for (let at = 1; at < row.length; at++) assert.ok(row[at].left > row[at - 1].left, `${row[at].title} right of the card before`);
    }
    for (let at = 1; at < rows.length; at++) {
        const gap = rows[at][0].top - rows[at - 1][0].bottom;
        assert.ok(Math.abs(gap - 20) < 1, `${gap} px between the rows of ${rows[at - 1][0].title} and ${rows[at][0].title}`);
    }
    const last = indexOf(cards.at(-1).title);
    assert.ok(rows[0][0].top <= 0 || first === 0, `the first drawn row starts at ${rows[0][0].top}, in sight`);
    assert.ok(cards.at(-1).bottom >= viewHeight || last === count - 1, `the last drawn row ends at ${cards.at(-1).bottom}, in sight`);
    // Drawn: the rows within half a screen and a little more of the visible part (the heights
    // of those not drawn before are estimates: a few more rows may come with them).
    for (const row of rows) {
        assert.ok(row[0].bottom > -viewHeight - 400 && row[0].top < 2 * viewHeight + 400,
                  `${row[0].title} at ${row[0].top} is drawn far from sight (visible height ${viewHeight})`);
    }
    return cards;
}

function focusedTitle(page) {
    return page.evaluate(() => {
        const focused = document.activeElement;
        return focused.classList.contains('entity-title') ? focused.textContent : `${focused.tagName}#${focused.id}`;
    });
}

/** Whether the element is wholly within the visible part of the category view. */
function inSight(page, locator) {
    return locator.evaluate((node) => {
        const view = document.getElementById('category-view').getBoundingClientRect();
        const box = node.getBoundingClientRect();
        return box.top >= view.top && box.bottom <= view.bottom;
    });
}

describe('a group of many cards', () => {
    test('only the cards near the visible part are drawn, in a grid that holds however tall they are', async () => {
        const { page } = editor;
        await page.setViewportSize({ width: 1400, height: 900 });
        await openGroup(page, 'Документы');
        const atTop = await assertGridRight(page);
        assert.equal(atTop[0].title, titleOf(0));
        assert.equal(await cardTitle(page, titleOf(count - 1)).count(), 0, 'a card far below is not in the document');

        for (const share of [0.3, 0.6, 0.9]) {
            const to = await page.$eval('#category-view', (view, share) => Math.round(view.scrollHeight * share), share);
            await scrollView(page, to);
            const cards = await assertGridRight(page);
            assert.equal(await cardTitle(page, titleOf(0)).count(), 0, `the first card is not in the document at ${share}`);
            assert.ok(indexOf(cards[0].title) > 0);
        }
        // Back at the top, the first cards are where they were.
        await scrollView(page, 0);
        assert.deepEqual((await assertGridRight(page)).slice(0, 4), atTop.slice(0, 4));
        assert.deepEqual(editor.watch.errors, []);
    });

    test('every card shows its rows when scrolled to, in list order', async () => {
        const { page } = editor;
        await openGroup(page, 'Документы');
        const seen = new Map();
        for (let moved = true; moved;) {
            for (const card of await readCards(page)) seen.set(card.title, card);
            moved = await page.$eval('#category-view', (view) => {
                const before = view.scrollTop;
                view.scrollTop = before + view.clientHeight;
                return view.scrollTop !== before;
            });
            await settle(page);
        }
        assert.deepEqual([...seen.keys()], Array.from({ length: count }, (_, index) => titleOf(index)));
        [...seen.values()].forEach((card, index) => {
            assert.deepEqual(card.body, rowsOf(index), card.title);
            assert.equal(card.tip, 'Кликните для перехода в редактор объекта');
        });
    });

    test('scrolled to the end, the last card is in sight and opens its object', async () => {
        const { page } = editor;
        await openGroup(page, 'Документы');
        // Heights measured on the way may move the end: scroll until it stays.
        let end = -1;
        for (let round = 0; round < 10; round++) {
            await scrollView(page, 'end');
            const now = await page.$eval('#category-view', (view) => view.scrollTop);
            if (now === end) break;
            end = now;
        }
        const last = cardTitle(page, titleOf(count - 1));
        assert.equal(await inSight(page, last), true);
        await assertGridRight(page);
        await last.click();
        assert.deepEqual(await shownViews(page), ['workspace-area']);
        assert.equal(await page.inputValue('#edit-name'), titleOf(count - 1));
    });

    test('the keyboard goes from card to card, draws those it comes to and opens them', async () => {
        const { page } = editor;
        await page.setViewportSize({ width: 1400, height: 900 });
        await openGroup(page, 'Документы');
        const { columns } = await drawnCards(page);
        assert.ok(columns >= 2, `${columns} columns at 1400 px`);
        // Tab from the heading reaches the first title, which shows the focus.
        await page.click('#category-title');
        await page.keyboard.press('Tab');
        assert.equal(await focusedTitle(page), titleOf(0));
        const ring = await page.evaluate(() => {
            const style = getComputedStyle(document.activeElement);
            return { outline: `${style.outlineStyle} ${style.outlineWidth}`, visible: document.activeElement.matches(':focus-visible') };
        });
        assert.deepEqual(ring, { outline: 'solid 2px', visible: true });

        for (const [key, index] of [['ArrowRight', 1], ['ArrowDown', 1 + columns], ['ArrowLeft', columns], ['ArrowUp', 0],
            ['End', count - 1], ['ArrowDown', count - 1], ['Home', 0], ['PageDown', undefined]]) {
            await page.keyboard.press(key);
            const title = await focusedTitle(page);
            if (index !== undefined) assert.equal(title, titleOf(index), key);
            else assert.ok(indexOf(title) >= 2 * columns && indexOf(title) % columns === 0, `${key}: ${title}`);
            assert.equal(await inSight(page, cardTitle(page, title)), true, `${title} in sight after ${key}`);
        }

        // Tab goes on through cards that were not drawn when it started.
        await page.keyboard.press('Home');
        for (let step = 0; step < 40; step++) await page.keyboard.press('Tab');
        assert.equal(await focusedTitle(page), titleOf(40));
        await settle(page);
        assert.equal(await inSight(page, cardTitle(page, titleOf(40))), true);
        await assertGridRight(page);

        // Scrolled away with the wheel, the card with the focus is no longer drawn: the keys go
        // on from it.
        await page.keyboard.press('Home');
        await scrollView(page, 'end');
        assert.equal(await cardTitle(page, titleOf(0)).count(), 0);
        await page.keyboard.press('ArrowRight');
        assert.equal(await focusedTitle(page), titleOf(1));
        assert.equal(await inSight(page, cardTitle(page, titleOf(1))), true);

        // Enter opens the card's object.
        await page.keyboard.press('ArrowRight');
        await page.keyboard.press('Enter');
        assert.deepEqual(await shownViews(page), ['workspace-area']);
        assert.equal(await page.inputValue('#edit-name'), titleOf(2));
        assert.deepEqual(editor.watch.errors, []);
    });

    test('a new window size lays the grid out again around the cards in sight', async () => {
        const { page } = editor;
        await page.setViewportSize({ width: 1920, height: 1080 });
        await openGroup(page, 'Документы');
        const wide = await drawnCards(page);
        assert.ok(wide.columns >= 3, `${wide.columns} columns at 1920 px`);
        await assertGridRight(page, wide.columns);
        const middle = await page.$eval('#category-view', (view) => Math.round(view.scrollHeight / 2));
        await scrollView(page, middle);
        const before = await assertGridRight(page, wide.columns);
        const firstInSight = before.find((card) => card.bottom > 0);

        await page.setViewportSize({ width: 1024, height: 768 });
        await settle(page);
        const narrow = await drawnCards(page);
        assert.ok(narrow.columns < wide.columns, `${narrow.columns} columns at 1024 px`);
        const after = await assertGridRight(page, narrow.columns);
        // The card that was first in sight still is, or one of its row.
        const inSightNow = after.filter((card) => card.bottom > 0 && card.top < narrow.viewHeight).map((card) => indexOf(card.title));
        const anchor = indexOf(firstInSight.title);
        assert.ok(inSightNow.some((index) => Math.abs(index - anchor) < wide.columns),
                  `card ${anchor} near the cards in sight ${inSightNow.join(', ')}`);

        await scrollView(page, 'end');
        await assertGridRight(page, narrow.columns);
        await page.setViewportSize({ width: 1920, height: 1080 });
        await settle(page);
        await assertGridRight(page, wide.columns);
        await scrollView(page, 0);
        assert.equal((await assertGridRight(page, wide.columns))[0].title, titleOf(0));
        await page.setViewportSize({ width: 1400, height: 900 });
    });

    test('a click on another group stops the work of the one before', async () => {
        const { page } = editor;
        await openGroup(page, 'Документы');
        await openGroup(page, 'Справочники');
        // What the first click left for later runs in tasks after the frames: some frames pass.
        for (let frame = 0; frame < 5; frame++) await settle(page);
        await scrollView(page, 'end');
        assert.deepEqual(await readCards(page), [{
            title: 'Склады', tip: 'Кликните для перехода в редактор объекта', body: ['ПОЛЕ | Адрес | СТРОКА@#4ec9b0'],
        }]);
        assert.deepEqual(editor.watch.errors, []);
    });

    test('a card far down opens from its title', async () => {
        const { page } = editor;
        await openGroup(page, 'Документы');
        await (await scrollCardsTo(page, cardTitle(page, titleOf(140)))).click();
        assert.deepEqual(await shownViews(page), ['workspace-area']);
        assert.equal(await page.inputValue('#edit-name'), titleOf(140));
    });
});
