// Helpers of the check tests: where the caret stands in the content field, and what the problem
// list under the field, the sidebar's check strip and panel, and "Где используется" show.
import { escapeRegExp } from './harness.mjs';

/**
 * The caret in the content editor: { line (from 1), column, collapsed, focused, visible }; visible
 * when the number of its line is in sight in the editor (read after the editor has drawn the
 * frame in which it scrolls).
 */
export async function caretInContent(page) {
    return page.evaluate(async () => {
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const editor = window.zolmProbe.contentEditor;
        const { from, to } = editor.selection();
        const before = editor.text().slice(0, from);
        const line = before.split('\n').length;
        const scroller = document.querySelector('#content-editor .cm-scroller').getBoundingClientRect();
        const number = [...document.querySelectorAll('#content-editor .cm-lineNumbers .cm-gutterElement')]
            .find((element) => element.textContent === String(line));
        const box = number?.getBoundingClientRect();
        return {
            line,
            column: before.length - before.lastIndexOf('\n') - 1,
            collapsed: from === to,
            focused: document.activeElement === document.getElementById('edit-content'),
            visible: box !== undefined && box.height > 0 && box.top >= scroller.top && box.bottom <= scroller.bottom,
        };
    });
}

/** Texts of the problem list under the content field ([] when it is hidden). */
export async function fieldProblems(page) {
    return page.$$eval('#content-problems:not(.hidden) li', (items) => items.map((item) => item.textContent));
}

/** The sidebar's two summary lines. */
export async function checkSummary(page) {
    return page.evaluate(() => ({
        structure: document.getElementById('structure-summary').textContent,
        check: document.getElementById('check-summary').textContent,
    }));
}

/** Opens the check panel (if closed) and waits until its groups are drawn. */
export async function openCheckPanel(page) {
    if (await page.$eval('#check-panel', (panel) => panel.classList.contains('hidden'))) {
        await page.click('#check-summary');
    }
    await page.locator('#check-panel-body:not([aria-busy])').waitFor();
}

/**
 * The check panel's groups as drawn, without opening them: { sectionTitle: ["group title", ...] }.
 */
export async function checkGroups(page) {
    await openCheckPanel(page);
    return page.$$eval('#check-panel .check-section', (sections) => Object.fromEntries(sections.map((section) => [
        section.querySelector('.check-section-title').textContent,
        [...section.querySelectorAll('.check-group')].map((group) => group.textContent),
    ])));
}

/** The check panel's group whose title starts with `title`. */
export function checkGroup(page, title) {
    return page.locator('#check-panel .check-group', { hasText: new RegExp(`^${escapeRegExp(title)}`) });
}

/**
 * Opens the check panel (if closed) and every group it draws (the first `groups` of them), and
 * reads the places: { sectionTitle: ["where | what", ...] }, group after group.
 */
export async function readCheckPanel(page, { groups = Infinity } = {}) {
    await openCheckPanel(page);
    for (let opened = 0; opened < groups; opened++) {
        const closed = page.locator('#check-panel .check-group[aria-expanded="false"]');
        if ((await closed.count()) === 0) break;
        await closed.first().click();
    }
    return page.$$eval('#check-panel .check-section', (sections) => Object.fromEntries(sections.map((section) => [
        section.querySelector('.check-section-title').textContent,
        [...section.querySelectorAll('.check-entry')].map((entry) =>
            `${entry.querySelector('.check-entry-where').textContent} | ${entry.querySelector('.check-entry-what').textContent}`),
    ])));
}

/** The check-panel entry whose text holds both `where` and `what` (its group opened first). */
export function checkEntry(page, where, what) {
    return page.locator('#check-panel .check-entry', { hasText: where }).filter({ hasText: what });
}

/** "Где используется": { title, entries: ["object | line | text"] } with its list opened, or null when hidden. */
export async function whereUsed(page) {
    if (await page.$eval('#where-used', (section) => section.classList.contains('hidden'))) return null;
    if (await page.$eval('#where-used-list', (list) => list.classList.contains('hidden'))) {
        await page.click('#where-used-toggle');
    }
    return page.evaluate(() => ({
        title: document.getElementById('where-used-toggle').textContent,
        entries: [...document.querySelectorAll('#where-used-list .where-used-entry')].map((entry) =>
            [...entry.children].map((part) => part.textContent).join(' | ')),
        none: document.querySelector('#where-used-list .where-used-none')?.textContent ?? null,
    }));
}

/** The problem mark that the tree shows on the entry ('' for none): the sign drawn before the name. */
export async function treeMark(item) {
    return item.evaluate((node) => {
        const mark = node.querySelector('.tree-marker');
        if (mark === null || getComputedStyle(mark).display === 'none') return '';
        const sign = getComputedStyle(mark, '::before').content;
        return sign === 'none' || sign === 'normal' ? '' : sign.replace(/^"|"$/g, '');
    });
}

/** The name of the block open in the form. */
export async function openName(page) {
    return page.inputValue('#edit-name');
}
