// A rename and the references it would leave pointing at nothing: where other objects (and the
// renamed object's own content, as its form holds it) name the object by its present name, and the
// texts that name it by its new one. The checks must have run (ensureChecked) before a plan is made.
import { blockNameKey } from './checks-references.js';
import { kindsNaming, referencesTo } from './checks-index.js';
import { lineAtOffset, referencesOf } from './checks-scan.js';
import { isWhiteSpaceCode, trimWhiteSpace } from './language.js';

// The references to `block` by its present name, when its form's values (`values`: name and
// content as they would be applied) give it another: { from, to, places, objects, canUpdate }, or
// null when the name stays or nothing names the block. places: [{ block, offset, start, line, text }]
// in list order, the block's own last; offset: where the place's line starts, start: where the name
// stands, in the content the form holds for the renamed block and in the stored content for the
// others; text: the line, trimmed. canUpdate: whether a reference can name the new name (one word).
export function renamePlan(block, values) {
    const from = blockNameKey(block.name);
    const to = blockNameKey(values.name);
    if (from === '' || from === to) return null;
    const places = referencesTo(block).filter((use) => use.block !== block)
        .map((use) => ({ block: use.block, offset: use.offset, start: use.start, line: 0, text: '' }));
    const own = values.content ?? block.content ?? '';
    const numbers = referencesOf(own, block.type || '');
    const namesThis = kindsNaming(block, from);
    for (let at = 0; at < numbers.length; at += 4) {
        const [kind, offset, start, end] = numbers.slice(at, at + 4);
        if (namesThis[kind] && end - start === from.length && own.startsWith(from, start)) {
            places.push({ block, offset, start, line: 0, text: '' });
        }
    }
    if (places.length === 0) return null;
    for (const place of places) {
        const content = place.block === block ? own : place.block.content || '';
        place.line = lineAtOffset(content, place.offset);
        let end = content.indexOf('\n', place.offset);
        if (end < 0) end = content.length;
        place.text = trimWhiteSpace(content.slice(place.offset, Math.min(end, place.offset + 400)));
    }
    let canUpdate = to !== '';
    for (let at = 0; at < to.length && canUpdate; at++) canUpdate = !isWhiteSpaceCode(to.charCodeAt(at));
    return { from, to, places, objects: new Set(places.map((place) => place.block)).size, canUpdate };
}

// The text with the name at each start (the last first) replaced by `to`; a place whose text no
// longer holds the name is left alone.
function replacedAt(text, starts, from, to) {
    let result = text;
    for (const start of [...starts].sort((a, b) => b - a)) {
        if (result.startsWith(from, start)) result = result.slice(0, start) + to + result.slice(start + from.length);
    }
    return result;
}

// The edits of the store that apply the form (`values`) to the renamed block and, with `update`,
// name it by its new name wherever the plan found it: [{ block, values }], the renamed block first.
export function renameEdits(block, values, plan, update) {
    const starts = new Map();
    if (update && plan !== null && plan.canUpdate) {
        for (const place of plan.places) {
            if (!starts.has(place.block)) starts.set(place.block, []);
            starts.get(place.block).push(place.start);
        }
    }
    const own = starts.get(block);
    const edits = [{ block, values: own === undefined ? values
        : { ...values, content: replacedAt(values.content ?? block.content ?? '', own, plan.from, plan.to) } }];
    for (const [referrer, list] of starts) {
        if (referrer !== block) edits.push({ block: referrer, values: { content: replacedAt(referrer.content || '', list, plan.from, plan.to) } });
    }
    return edits;
}
