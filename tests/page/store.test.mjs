// The store: the only owner of the page's state. Each change bumps the revision at most once and
// tells every subscriber once.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import * as store from '../../web/script/store.js';

const heard = [];
store.subscribe((change) => heard.push(change));

function loaded() {
    return [
        { id: 1, type: 'КОЛЛЕКЦИЯ', name: 'Склады', comments: 'описание', content: 'ПОЛЕ А\n' },
        { id: 2, type: 'ДОКУМЕНТ', name: 'Приход', comments: '', content: 'ПОЛЕ Склад ВЫБОР Склады\n' },
        { id: 5, type: 'EOF_COMMENTS', name: '', comments: '# конец', content: '' },
    ];
}

describe('store', () => {
    beforeEach(() => {
        store.replaceAll(loaded(), 'loaded', '"tag"');
        heard.length = 0;
    });

    test('a load replaces the list: nothing open, nothing unexported', () => {
        store.setOpenBlock(1);
        store.updateBlocks([{ block: store.findBlock(1), values: { name: 'Другие' } }]);
        assert.equal(store.hasUnexportedRevision(), true);
        heard.length = 0;
        store.replaceAll(loaded(), 'missing', null);
        assert.deepEqual(heard, [{ kind: 'replaced' }]);
        assert.equal(store.openBlockId, null);
        assert.equal(store.loadState, 'missing');
        assert.equal(store.fileTag, null);
        assert.equal(store.hasUnexportedRevision(), false);
        assert.equal(store.blocks.length, 3);
    });

    test('several blocks changed as one change: one revision, one notice', () => {
        const before = store.revision;
        const [catalogue, document] = [store.findBlock(1), store.findBlock(2)];
        store.updateBlocks([{ block: catalogue, values: { name: 'Склады2' } },
                            { block: document, values: { content: 'ПОЛЕ Склад ВЫБОР Склады2\n' } }]);
        assert.equal(store.revision, before + 1);
        assert.deepEqual(heard, [{ kind: 'changed', changed: [catalogue, document], removed: [] }]);
        assert.equal(catalogue.name, 'Склады2');
    });

    test('comments that only gain their "#" change the block but not the file', () => {
        const before = store.revision;
        const catalogue = store.findBlock(1);
        assert.equal(store.changesFile(catalogue, { comments: '# описание' }), false);
        store.updateBlocks([{ block: catalogue, values: { comments: '# описание', name: 'Склады' } }]);
        assert.equal(store.revision, before);
        assert.equal(catalogue.comments, '# описание');
        assert.equal(heard.length, 1);
        assert.equal(store.hasUnexportedRevision(), false);
    });

    test('values equal to the block tell nobody', () => {
        store.updateBlocks([{ block: store.findBlock(2), values: { name: 'Приход', content: 'ПОЛЕ Склад ВЫБОР Склады\n' } }]);
        assert.deepEqual(heard, []);
    });

    test('a block not in the list is refused', () => {
        assert.throws(() => store.updateBlocks([{ block: { id: 1 }, values: { name: 'x' } }]));
    });

    test('a created block takes the next id after the largest, at the end of the list', () => {
        const created = store.createBlock('РОЛЬ', 'Кладовщик');
        assert.equal(created.id, 6);
        assert.equal(store.blocks.at(-1), created);
        assert.deepEqual(created, { id: 6, type: 'РОЛЬ', name: 'Кладовщик', comments: '# --- Новый объект ---', content: '' });
        assert.deepEqual(heard, [{ kind: 'changed', changed: [created], removed: [] }]);
        store.replaceAll([], 'missing', null);
        assert.equal(store.createBlock('МЕНЮ', '').id, 1);
    });

    test('deleting the open block closes it; the last id is taken again', () => {
        const created = store.createBlock('РОЛЬ', 'Временная');
        store.setOpenBlock(created.id);
        heard.length = 0;
        const before = store.revision;
        store.deleteBlock(created.id);
        assert.equal(store.revision, before + 1);
        assert.equal(store.openBlockId, null);
        assert.deepEqual(heard, [{ kind: 'changed', changed: [], removed: [created] }]);
        assert.equal(store.createBlock('РОЛЬ', 'Ещё').id, created.id);
    });

    test('opening tells each time, the same block again too', () => {
        store.setOpenBlock(2);
        store.setOpenBlock(2);
        store.setOpenBlock(null);
        assert.deepEqual(heard, [{ kind: 'opened', previous: null }, { kind: 'opened', previous: 2 },
                                 { kind: 'opened', previous: 2 }]);
    });

    test('an export records the revision it sent and the file\'s new tag', () => {
        store.updateBlocks([{ block: store.findBlock(1), values: { content: 'ПОЛЕ Б\n' } }]);
        const sent = store.revision;
        store.updateBlocks([{ block: store.findBlock(1), values: { content: 'ПОЛЕ В\n' } }]);
        store.exported(sent, '"new"');
        assert.equal(store.fileTag, '"new"');
        assert.equal(store.hasUnexportedRevision(), true);
        store.exported(store.revision, null);
        assert.equal(store.fileTag, '"new"');
        assert.equal(store.hasUnexportedRevision(), false);
    });

    test('ids are found after the list changed', () => {
        assert.equal(store.findBlockIndex(2), 1);
        store.deleteBlock(1);
        assert.equal(store.findBlockIndex(2), 0);
        assert.equal(store.findBlockIndex(1), -1);
        assert.equal(store.findBlock(99), undefined);
    });

    describe('objects not yet exported', () => {
        const edit = (id, values) => store.updateBlocks([{ block: store.findBlock(id), values }]);

        test('each object changed, created or removed counts once; one changed back counts no more', () => {
            edit(1, { content: 'ПОЛЕ Б\n' });
            edit(1, { name: 'Склады2' });
            assert.equal(store.unexportedObjects(), 1);
            const created = store.createBlock('РОЛЬ', 'Новая');
            store.deleteBlock(2);
            assert.equal(store.unexportedObjects(), 3);
            edit(1, { content: 'ПОЛЕ А\n', name: 'Склады' });
            store.deleteBlock(created.id);
            assert.equal(store.unexportedObjects(), 1, 'the removed document');
            // Comments that only gain their "#" are what the file holds.
            edit(5, { comments: '# конец' });
            assert.equal(store.unexportedObjects(), 1);
        });

        test('the open block counts with its form\'s values as if applied', () => {
            const catalogue = store.findBlock(1);
            const form = (content) => ({ name: 'Склады', comments: 'описание', content });
            assert.equal(store.unexportedObjects(catalogue, form('ПОЛЕ А\n')), 0);
            assert.equal(store.unexportedObjects(catalogue, form('ПОЛЕ Б\n')), 1);
            edit(1, { content: 'ПОЛЕ Б\n' });
            assert.equal(store.unexportedObjects(catalogue, form('ПОЛЕ Б\n')), 1);
            assert.equal(store.unexportedObjects(catalogue, form('ПОЛЕ А\n')), 0, 'typed back as the file holds it');
        });

        test('an export leaves what changed after it was sent', () => {
            edit(1, { content: 'ПОЛЕ Б\n' });
            const created = store.createBlock('РОЛЬ', 'Новая');
            store.deleteBlock(2);
            const sent = store.revision;
            const snapshot = store.exportSnapshot();
            // While the answer is awaited: the catalogue changes again, the role is removed, the
            // trailing lines change.
            edit(1, { content: 'ПОЛЕ В\n' });
            store.deleteBlock(created.id);
            edit(5, { comments: '# другой конец' });
            store.exported(sent, '"new"', snapshot);
            assert.equal(store.unexportedObjects(), 3);
            edit(1, { content: 'ПОЛЕ Б\n' });
            edit(5, { comments: '# конец' });
            assert.equal(store.unexportedObjects(), 1, 'the role the file now holds is gone from the page');
            store.exported(store.revision, null, store.exportSnapshot());
            assert.equal(store.unexportedObjects(), 0);
            store.replaceAll(loaded(), 'loaded', null);
            assert.equal(store.unexportedObjects(), 0);
        });
    });
});
