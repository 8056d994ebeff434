// Helpers of the category-view and preview tests: drive the editor as a user does (tree,
// fields, dialog) and read back what the cards and the form mock-up show.

import { escapeRegExp, fillContent, groupTitle, scrollRegionTo, scrollTreeTo, treeItem, waitForPreview } from './harness.mjs';

/** Opens a block by clicking its tree entry. */
export async function openFromTree(page, name) {
    await treeItem(page, name).click();
}

/** Replaces the text of the content field as a user does (all selected, the text pasted). */
export async function setContent(page, text) {
    await fillContent(page, text);
}

/** Opens `name` from the tree and types `content` into its content field. */
export async function showInPreview(page, name, content) {
    await openFromTree(page, name);
    await setContent(page, content);
}

/**
 * Clicks the tree group title with this caption, which shows its cards (scrolling the tree to it
 * first: the tree draws only the rows near its visible part).
 */
export async function openGroup(page, caption) {
    await (await scrollTreeTo(page, groupTitle(page, caption))).click();
}

/** The title of the card whose whole title is `title`. */
export function cardTitle(page, title) {
    return page.locator('#category-content > .entity-card > .entity-title', { hasText: new RegExp(`^${escapeRegExp(title)}$`) });
}

/**
 * Scrolls the category view until `locator` (in a card, e.g. from cardTitle) is drawn: only the
 * cards near the visible part are in the document. Gives the locator.
 */
export function scrollCardsTo(page, locator) {
    return scrollRegionTo(page, '#category-view', locator);
}

/**
 * The cards of the category view as [{ title, tip, body }]: body is a list of rows
 * "KIND | name | type cell", or the text of a snippet box or of the empty note. A type cell is
 * shown as [text]@background when it is a badge, text@colour otherwise, and a badge with a text
 * colour other than white adds it as [text]@background/colour. The name's tooltip, when it
 * differs from its text, is added as (tip: ...).
 */
export async function readCards(page) {
    return page.$$eval('#category-content > .entity-card', (cards) => {
        const hex = (rgb) => {
            const parts = rgb.match(/\d+(\.\d+)?/g).map(Number);
            if (parts.length === 4 && parts[3] === 0) return 'transparent';
            return '#' + parts.slice(0, 3).map((part) => part.toString(16).padStart(2, '0')).join('');
        };
        return cards.map((card) => {
            const title = card.querySelector('.entity-title');
            const body = [];
            for (const child of [...card.children].slice(1)) {
                if (!child.classList.contains('field-row')) {
                    body.push(child.textContent);
                    continue;
                }
                const [kind, name, type] = child.children;
                const style = getComputedStyle(type);
                const cell = type.classList.contains('badge-rel')
                    ? `[${type.textContent}]@${hex(style.backgroundColor)}` +
                      (hex(style.color) === '#ffffff' ? '' : '/' + hex(style.color))
                    : `${type.textContent}@${hex(style.color)}`;
                const tip = name.getAttribute('title');
                body.push(`${kind.textContent} | ${name.textContent} | ${cell}` +
                          (tip === name.textContent || (tip === null && name.textContent === '') ? '' : ` (tip: ${tip})`));
            }
            return { title: title.textContent, tip: title.getAttribute('title'), body };
        });
    });
}

/** The card whose title is `title`. */
export async function readCard(page, title) {
    const card = (await readCards(page)).find((each) => each.title === title);
    if (!card) throw new Error(`no card titled ${title}`);
    return card;
}

/**
 * What the preview window shows, as a nested outline of texts:
 *   { title, body: [...] } where each body item is
 *   "row LABEL | SIGN SHOWN" (texts exactly as shown), "table HEADING [NAME / TYPE; ...] PLACEHOLDER",
 *   { group: HEADING, items: [...] }, "button CAPTION (primary|danger|plain)",
 *   { footer: [...buttons] }, { meta: [...items] } with each item "STYLE: TEXT" (the style named
 *   by the item's background), "query HEADING | TEXT", "code HEADING | TEXT",
 *   "print HEADING | sandbox=... | SRCDOC".
 * Buttons are told apart by the colour the user sees.
 */
export async function readPreview(page) {
    await waitForPreview(page);
    return page.evaluate(() => {
        const hex = (rgb) => {
            const parts = rgb.match(/\d+(\.\d+)?/g).map(Number);
            return '#' + parts.slice(0, 3).map((part) => part.toString(16).padStart(2, '0')).join('');
        };
        const buttonStyles = { '#007acc': 'primary', '#d9534f': 'danger', '#f0f0f0': 'plain' };
        const metaStyles = {
            '#f3e5f5': 'purple', '#fff3cd': 'yellow', '#e2e3e5': 'grey', '#cce5ff': 'blue',
            '#d4edda': 'green', '#e8eaed': 'light',
        };
        // Texts of neighbouring elements are joined by a space, as they stand apart on screen.
        const words = (node) => (node.nodeType === Node.TEXT_NODE ? node.textContent : [...node.childNodes].map(words).join(' '));
        const text = (node) => words(node).replace(/\s+/g, ' ').trim();
        const button = (node) =>
            `button ${node.textContent} (${buttonStyles[hex(getComputedStyle(node).backgroundColor)] ?? '?'})`;
        const read = (node) => {
            const kind = node.className;
            if (kind.includes('pv-row')) {
                const [label, input] = node.children;
                return `row ${label.textContent} | ${[...input.children].map((part) => part.textContent).join(' ')}`;
            }
            if (kind.includes('pv-table-part')) {
                const columns = [...node.querySelectorAll('thead th')].map((cell) =>
                    `${cell.firstChild?.nodeType === Node.TEXT_NODE ? cell.firstChild.textContent : ''} / ${cell.lastElementChild.textContent}`);
                return `table ${text(node.querySelector('h4'))} [${columns.join('; ')}] ${text(node.querySelector('tbody'))}`;
            }
            if (kind.includes('pv-group')) {
                return { group: text(node.firstElementChild), items: [...node.children].slice(1).map(read) };
            }
            if (node.tagName === 'BUTTON') return button(node);
            if (kind.includes('pv-footer')) return { footer: [...node.children].map(button) };
            if (kind.includes('pv-meta-panel')) {
                return {
                    meta: [...node.children].map((item) => item.classList.contains('pv-query')
                        ? `query ${text(item.firstElementChild)} | ${item.lastElementChild.textContent}`
                        : `${metaStyles[hex(getComputedStyle(item).backgroundColor)] ?? '?'}: ${text(item)}`),
                };
            }
            if (kind.includes('pv-code-panel')) {
                return `code ${text(node.firstElementChild)} | ${node.lastElementChild.textContent}`;
            }
            if (kind.includes('pv-print-panel')) {
                const frame = node.querySelector('iframe');
                return `print ${text(node.firstElementChild)} | sandbox=${frame.getAttribute('sandbox')} | ${frame.srcdoc}`;
            }
            return `? ${node.outerHTML}`;
        };
        const preview = document.getElementById('preview-content');
        const windows = preview.children;
        if (windows.length !== 1) return { windows: windows.length };
        const [titleBar, body] = windows[0].children;
        return { title: titleBar.textContent, body: [...body.children].map(read) };
    });
}

/** Hex colour of a computed rgb()/rgba() text. */
export function hex(rgb) {
    const parts = rgb.match(/\d+(\.\d+)?/g).map(Number);
    return '#' + parts.slice(0, 3).map((part) => part.toString(16).padStart(2, '0')).join('');
}
