// Helpers of the check tests: where the caret stands in the content field, and what the problem
// list under the field, the sidebar's check strip and panel, and "Где используется" show.

/** The caret in the content field: { line (from 1), column, focused, visible }. */
export async function caretInContent(page) {
    return page.evaluate(() => {
        const area = document.getElementById('edit-content');
        const before = area.value.slice(0, area.selectionStart);
        const line = before.split('\n').length;
        const style = getComputedStyle(area);
        // The height of one line of the field's font ("normal" line height is measured).
        const probe = document.createElement('div');
        Object.assign(probe.style, { position: 'absolute', visibility: 'hidden', whiteSpace: 'pre',
            font: style.font, lineHeight: style.lineHeight });
        probe.textContent = 'x\nx';
        document.body.appendChild(probe);
        const lineHeight = probe.getBoundingClientRect().height / 2;
        probe.remove();
        const top = parseFloat(style.paddingTop) + (line - 1) * lineHeight;
        return {
            line,
            column: before.length - before.lastIndexOf('\n') - 1,
            collapsed: area.selectionStart === area.selectionEnd,
            focused: document.activeElement === area,
            // The field's lines do not wrap in these tests, so the line's height gives its place.
            visible: top >= area.scrollTop && top + lineHeight <= area.scrollTop + area.clientHeight,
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

/** Opens the check panel (if closed) and reads it: { sectionTitle: ["where | what", ...] }. */
export async function readCheckPanel(page) {
    if (await page.$eval('#check-panel', (panel) => panel.classList.contains('hidden'))) {
        await page.click('#check-summary');
    }
    return page.$$eval('#check-panel .check-section', (sections) => Object.fromEntries(sections.map((section) => [
        section.querySelector('.check-section-title').textContent,
        [...section.querySelectorAll('.check-entry')].map((entry) =>
            `${entry.querySelector('.check-entry-where').textContent} | ${entry.querySelector('.check-entry-what').textContent}`),
    ])));
}

/** The check-panel entry whose text holds both `where` and `what`. */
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
