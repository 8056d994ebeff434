// Requests to the service, and what the page tells the user when one fails. A request fails in one of
// three ways, each with its reason in words: no answer at all (the configurator was stopped, the
// connection broke), an error answer (its status and the service's own text), or an answer that is
// not what was asked for (no JSON, no list of blocks).

export class RequestFailure extends Error {}

export const noAnswer = 'сервер конфигуратора не отвечает (он остановлен или соединение прервано)';

// fetch, failing with the reason in words when no answer comes.
export async function request(path, init) {
    try {
        return await fetch(path, init);
    } catch (error) {
        throw new RequestFailure(noAnswer, { cause: error });
    }
}

// The failure of an error answer: its status and its text.
export async function answerFailure(response) {
    let text = '';
    try {
        text = (await response.text()).trim();
    } catch {
        // the text is a courtesy; the status says what happened
    }
    return new RequestFailure('сервер ответил ' + response.status + (text === '' ? '' : ': ' + text));
}

// The answer's body as JSON, failing with the reason in words when it is none.
export async function answerJson(response) {
    let text;
    try {
        text = await response.text();
    } catch (error) {
        throw new RequestFailure(noAnswer, { cause: error });
    }
    try {
        return JSON.parse(text);
    } catch (error) {
        throw new RequestFailure('ответ сервера не является JSON', { cause: error });
    }
}

// The reason of a failure in words.
export function failureReason(error) {
    return error instanceof RequestFailure ? error.message : String(error?.message ?? error);
}
