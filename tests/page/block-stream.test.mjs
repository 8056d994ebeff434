// A list of blocks read piece by piece from an answer's body, however the body is cut.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { readBlocksInPieces } from '../../web/script/block-stream.js';
import { RequestFailure } from '../../web/script/requests.js';

const blocks = [
    { id: 1, type: 'ДОКУМЕНТ', name: 'Заказ', comments: '# "кавычки" и \\ обратная черта', content: 'ПОЛЕ а\n}{][,\n' },
    { id: 2, type: 'РОЛЬ', name: 'Менеджер', comments: '', content: 'ДОСТУП Заказ ЧТЕНИЕ\n\\"\n' },
    { id: 3, type: 'ШАБЛОН', name: 'Счёт', comments: '', content: '<p>😀 \u2028</p>\n\\' },
    { id: 4, type: 'EOF_COMMENTS', name: '', comments: '# хвост\\', content: '' },
];

// An answer whose body arrives in the given pieces of bytes.
function answer(bytes, cuts) {
    const pieces = [];
    let from = 0;
    for (const cut of [...cuts, bytes.length]) {
        pieces.push(bytes.subarray(from, cut));
        from = cut;
    }
    return new Response(new ReadableStream({
        pull(controller) {
            if (pieces.length === 0) controller.close();
            else controller.enqueue(pieces.shift());
        },
    }));
}

async function readAll(response, options = {}) {
    const read = [];
    const calls = [];
    await readBlocksInPieces(response, { onBlocks(list) {
        calls.push(list.length);
        read.push(...list);
    }, ...options });
    return { read, calls };
}

describe('readBlocksInPieces', () => {
    const json = new TextEncoder().encode(JSON.stringify(blocks) + '\n');

    test('gives the blocks in order, cut at every byte of the body', async () => {
        for (let cut = 1; cut < json.length; cut++) {
            const { read } = await readAll(answer(json, [cut]));
            assert.deepEqual(read, blocks, 'cut at ' + cut);
        }
    });

    test('gives the blocks of a body that arrives a byte at a time', async () => {
        const { read } = await readAll(answer(json, Array.from({ length: json.length - 1 }, (_, at) => at + 1)));
        assert.deepEqual(read, blocks);
    });

    test('a large list goes out in several parts, each parsed apart', async () => {
        const many = Array.from({ length: 3000 }, (_, n) => ({ id: n + 1, type: 'ДОКУМЕНТ', name: 'Д' + n, comments: '',
            content: 'ПОЛЕ а СТРОКА\n'.repeat(20) }));
        const body = new TextEncoder().encode(JSON.stringify(many));
        const { read, calls } = await readAll(answer(body, []));
        assert.deepEqual(read, many);
        assert.ok(calls.length > 2, 'parts: ' + calls.length);
    });

    test('an empty list gives nothing', async () => {
        for (const text of ['[]\n', ' [ ]']) {
            const { read } = await readAll(answer(new TextEncoder().encode(text), [1]));
            assert.deepEqual(read, []);
        }
    });

    test('an answer that is no list of blocks fails with the reason in words', async () => {
        const cases = [
            ['', 'ответ сервера не является JSON'],
            ['<html>', 'ответ сервера не является JSON'],
            ['{"a":1}', 'ответ сервера не является списком блоков'],
            ['null', 'ответ сервера не является списком блоков'],
            ['[1,2]', 'ответ сервера не является списком блоков'],
            ['[null]', 'ответ сервера не является списком блоков'],
            ['[{"id":1}', 'ответ сервера не является JSON'],
            ['[{"id":1}] x', 'ответ сервера не является JSON'],
            ['[{"id":1,}]', 'ответ сервера не является JSON'],
        ];
        for (const [text, reason] of cases) {
            await assert.rejects(readAll(answer(new TextEncoder().encode(text), [])),
                (error) => error instanceof RequestFailure && error.message === reason, text);
        }
    });

    test('stops reading once cancelled, and leaves the rest of the body', async () => {
        let pulled = 0;
        const many = JSON.stringify(Array.from({ length: 2000 }, (_, n) => ({ id: n, type: 'МЕНЮ', name: 'М' + n,
            comments: '', content: 'x'.repeat(500) })));
        const bytes = new TextEncoder().encode(many);
        let cancelledBody = false;
        const response = new Response(new ReadableStream({
            pull(controller) {
                const at = pulled * 4096;
                pulled++;
                if (at >= bytes.length) controller.close();
                else controller.enqueue(bytes.subarray(at, at + 4096));
            },
            cancel() {
                cancelledBody = true;
            },
        }));
        let received = 0;
        await readBlocksInPieces(response, {
            onBlocks(list) {
                received += list.length;
            },
            cancelled: () => received >= 10,
        });
        assert.ok(received >= 10 && received < 2000, 'received ' + received);
        assert.ok(pulled * 4096 < bytes.length, 'the body was read to its end');
        assert.equal(cancelledBody, true);
    });
});
