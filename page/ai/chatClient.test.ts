// The chat client against the fake chat-completion server: request bodies and
// headers, replies, streams split anywhere, statuses, and cancellation.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { useChatFixture } from '../../tests/support/chatFixture';
import { httpCalls } from '../../tests/support/nodeHttp';
import { clearTestHosts, routeTestHost } from '../../tests/support/testHostsHttp';
import { saveSettings } from '../data/settings';
import {
  aiFailure,
  AI_ADDRESS_REFUSED,
  AI_NOT_A_COMPLETION,
  AI_NOT_CONFIGURED,
  AI_REPLY_CUT,
  AI_REPLY_NOT_JSON,
  AI_REPLY_TOO_LONG,
  chatComplete,
  chatCompleteStreamed,
  chatJson,
  chatJsonData,
  chatStream,
  isAbortError,
  MAX_STREAM_LINE_CHARS,
  type ChatMessage,
} from './chatClient';

vi.mock('../platform/http', async () => (await import('../../tests/support/testHostsHttp')).testHostsHttp);

const ai = useChatFixture();
const hello: ChatMessage[] = [{ role: 'user', content: '안녕' }];

afterEach(() => clearTestHosts());

async function streamed(options: Partial<Parameters<typeof chatStream>[1]> = {}) {
  const pieces: string[] = [];
  await chatStream(hello, { onChunk: (piece) => void pieces.push(piece), ...options });
  return pieces;
}

describe('requests', () => {
  test('a one-shot body to a local server: keys in order, thinking off, key as bearer, connect and idle timeouts', async () => {
    await ai.configure({ ai_util_api_key: 'sk-local', ai_util_reasoning: 'high' });
    ai.chat().script('other', { content: 'ok' });
    httpCalls.length = 0;
    expect(await chatComplete(hello, { maxTokens: 64, temperature: 0.2 })).toBe('ok');
    const [request] = ai.chat().requests;
    expect(request.path).toBe('/v1/chat/completions');
    expect(Object.keys(request.body!)).toEqual(['model', 'stream', 'max_tokens', 'temperature', 'messages', 'chat_template_kwargs']);
    expect(request.body).toEqual({
      model: 'test/small',
      stream: false,
      max_tokens: 64,
      temperature: 0.2,
      messages: hello,
      chat_template_kwargs: { enable_thinking: false },
    });
    expect(request.headers).toMatchObject({ authorization: 'Bearer sk-local', 'content-type': 'application/json' });
    expect(httpCalls).toEqual([{ url: `${ai.chat().url}/v1/chat/completions`, method: 'POST', connectTimeout: 15_000, idleTimeout: 300_000 }]);
  });

  test('the routed host gets the reasoning effort and no thinking switch; defaults of both calls', async () => {
    routeTestHost('openrouter.ai', ai.chat().url);
    await saveSettings({ ai_chat_api_url: 'https://openrouter.ai', ai_chat_model: 'test/thinker', ai_chat_reasoning: 'low' });
    ai.chat().script('other', { content: 'one' }, { content: ['two'] });
    await chatComplete(hello, { profile: 'chat' });
    await streamed({ profile: 'chat' });
    const [once, stream] = ai.chat().requests;
    expect(once.path).toBe('/api/v1/chat/completions');
    expect(Object.keys(once.body!)).toEqual(['model', 'stream', 'max_tokens', 'temperature', 'messages', 'reasoning']);
    expect(once.body).toMatchObject({ model: 'test/thinker', stream: false, max_tokens: 512, temperature: 0.3, reasoning: { effort: 'low' } });
    expect(stream.body).toMatchObject({ stream: true, max_tokens: 1024, temperature: 0.7, reasoning: { effort: 'low' } });
    expect(once.headers.authorization).toBeUndefined();
  });

  test('a profile saved between calls applies to the next call', async () => {
    await ai.configure();
    ai.chat().script('other', { content: 'a' }, { content: 'b' });
    await chatComplete(hello);
    await ai.configure({ ai_util_model: 'test/thinker' });
    await chatComplete(hello);
    expect(ai.chat().requests.map((request) => request.body!.model)).toEqual(['test/small', 'test/thinker']);
  });
});

describe('one-shot replies', () => {
  test.each<[string, Parameters<ReturnType<typeof ai.chat>['script']>[1], string]>([
    ['think blocks are removed', { content: '<think>계획\n세우기</think>\n답입니다 ' }, '답입니다'],
    ['an unclosed think block leaves nothing', { content: '<think>끝나지 않음' }, ''],
    ['a reply split mid-character', { content: '한국어 답변', chunkBytes: 2 }, '한국어 답변'],
    ['a reply without content is empty', { raw: '{"choices":[{"message":{"role":"assistant"}}]}' }, ''],
  ])('%s', async (_name, reply, text) => {
    await ai.configure();
    ai.chat().script('other', reply);
    expect(await chatComplete(hello)).toBe(text);
  });

  test.each([
    ['a body that is not JSON', { raw: '<html>gateway</html>' }, AI_NOT_A_COMPLETION],
    ['a body cut short', { raw: '{"choices":[{"message":{"content":"ha' }, AI_REPLY_NOT_JSON],
  ])('%s fails with its text', async (_name, reply, message) => {
    await ai.configure();
    ai.chat().script('other', reply);
    await expect(chatComplete(hello)).rejects.toThrow(message);
  });

  test.each([401, 429, 500])('status %i names the status and the host', async (status) => {
    await ai.configure();
    ai.chat().script('other', { status }, { status });
    await expect(chatComplete(hello)).rejects.toThrow(`AI API error ${status} (127.0.0.1)`);
    await expect(streamed()).rejects.toThrow(`AI API error ${status} (127.0.0.1)`);
  });

  test('no usable profile: both calls fail with the settings hint and nothing is sent', async () => {
    await saveSettings({ ai_util_model: 'only-a-model' });
    await expect(chatComplete(hello)).rejects.toThrow(AI_NOT_CONFIGURED);
    await expect(streamed()).rejects.toThrow(AI_NOT_CONFIGURED);
    expect(await chatJson('s', 'u')).toEqual({ data: null, error: AI_NOT_CONFIGURED });
    expect(ai.chat().requests).toEqual([]);
  });

  test('a server that accepts and never answers is cancelled by the caller', async () => {
    await ai.configure();
    ai.chat().script('other', { silent: true });
    const controller = new AbortController();
    const call = chatComplete(hello, { signal: controller.signal });
    await vi.waitFor(() => expect(ai.chat().requests).toHaveLength(1));
    controller.abort();
    const error = await call.catch((reason: unknown) => reason);
    expect(isAbortError(error)).toBe(true);
    await vi.waitFor(() => expect(ai.chat().abandoned()).toBe(1));
  });
});

describe('chatJson', () => {
  test.each<[string, string, unknown]>([
    ['plain JSON', '{"a":1}', { a: 1 }],
    ['a json code fence', '```JSON\n{"a": [1, 2]}\n```', { a: [1, 2] }],
    ['a bare fence', '```\n[1]\n```', [1]],
    ['think first', '<think>hmm</think>```json\n{"ok":true}```', { ok: true }],
  ])('%s parses', async (_name, content, data) => {
    await ai.configure();
    ai.chat().script('other', { content });
    expect(await chatJson('system', 'user', 50)).toEqual({ data, error: null });
    expect(ai.chat().requests[0].body).toMatchObject({ max_tokens: 50, temperature: 0.1 });
  });

  test('a word is not JSON, and chatJsonData answers null for it', async () => {
    await ai.configure();
    ai.chat().script('other', { content: '네' }, { content: '네' });
    expect(await chatJson('system', 'user')).toEqual({ data: null, error: AI_REPLY_NOT_JSON });
    expect(await chatJsonData('system', 'user')).toBeNull();
  });
});

describe('streams', () => {
  test('pieces split mid-character with CR LF lines arrive in order, think blocks hidden', async () => {
    await ai.configure();
    ai.chat().script('other', {
      content: ['<thi', 'nk>숨김 ', '생각</think>', '보이는 ', '한국어 🙂', ' 답'],
      chunkBytes: 5,
      lineEnd: '\r\n',
    });
    const pieces = await streamed();
    expect(pieces.join('')).toBe('보이는 한국어 🙂 답');
    expect(pieces.length).toBeGreaterThan(1);
  });

  test('a stream cut mid-line keeps what came before', async () => {
    await ai.configure();
    const event = (text: string) => `data: {"choices":[{"delta":{"content":"${text}"}}]}\n\n`;
    ai.chat().script('other', { raw: `${event('앞부분')}data: {"choices":[{"delta":{"content":"잘` });
    expect(await streamed()).toEqual(['앞부분']);
  });

  test('a connection dropped mid-stream fails, and is no cancellation', async () => {
    await ai.configure();
    ai.chat().script('other', { raw: 'data: {"choices":[{"delta":{"content":"a"}}]}\n\ndata: {"cho', cut: true });
    const error = await streamed().catch((reason: unknown) => reason);
    expect(error).toBeInstanceOf(Error);
    expect(isAbortError(error)).toBe(false);
  });

  test('aborting mid-stream rejects as a cancellation and stops the pieces', async () => {
    await ai.configure();
    ai.chat().script('other', { content: Array.from({ length: 40 }, (_, i) => `조각${i} `), chunkBytes: 7 });
    const controller = new AbortController();
    const pieces: string[] = [];
    const call = chatStream(hello, {
      signal: controller.signal,
      onChunk: (piece) => {
        pieces.push(piece);
        controller.abort();
      },
    });
    const error = await call.catch((reason: unknown) => reason);
    expect(isAbortError(error)).toBe(true);
    expect(pieces).toEqual(['조각0 ']);
    await vi.waitFor(() => expect(ai.chat().abandoned()).toBe(1));
  });

  test('answering false stops reading: the call resolves with what came and the server sees the client go', async () => {
    await ai.configure();
    ai.chat().script('other', { content: ['첫 조각 ', '<think>숨김', '</think>둘째 ', '셋째'], chunkBytes: 7 });
    const pieces: string[] = [];
    await chatStream(hello, { onChunk: (piece) => pieces.push(piece) < 2 });
    expect(pieces).toEqual(['첫 조각 ', '둘째 ']);
    await vi.waitFor(() => expect(ai.chat().abandoned()).toBe(1));
  });

  test('an event line past the limit fails the stream', async () => {
    await ai.configure();
    ai.chat().script('other', { raw: `data: {"choices":[{"delta":{"content":"${'가'.repeat(MAX_STREAM_LINE_CHARS)}` });
    await expect(streamed()).rejects.toMatchObject({ name: 'EventLineTooLong' });
  });

  test('every streamed request asks the facility to give up on a minute of silence', async () => {
    await ai.configure();
    ai.chat().script('other', { content: ['a'] }, { content: ['b'] });
    httpCalls.length = 0;
    await streamed();
    await chatCompleteStreamed(hello);
    expect(httpCalls.map((call) => [call.connectTimeout, call.idleTimeout])).toEqual([
      [15_000, 60_000],
      [15_000, 60_000],
    ]);
  });

  test('a success without a body', async () => {
    await ai.configure();
    ai.chat().script('other', { status: 204 });
    await expect(streamed()).rejects.toThrow('No response body');
  });
});

describe('chatCompleteStreamed', () => {
  const event = (choice: Record<string, unknown>) => `data: ${JSON.stringify({ choices: [choice] })}\n\n`;
  const finished = (content: unknown, reason = 'stop') => event({ delta: { content }, finish_reason: reason });

  test('a one-shot reply sent as a stream: defaults, think blocks hidden, trimmed', async () => {
    await ai.configure();
    ai.chat().script('other', { content: ['<think>계', '획</think>', '\n 정리된 ', '본문 \n'], chunkBytes: 6 });
    expect(await chatCompleteStreamed(hello)).toBe('정리된 본문');
    expect(ai.chat().requests[0].body).toMatchObject({ stream: true, max_tokens: 512, temperature: 0.3 });
  });

  test.each<[string, string]>([
    ['no choices at all', `data: {"choices":[]}\n\ndata: [DONE]\n\n`],
    ['null content', finished(null)],
    ['blank content', finished(' \n ')],
    ['only a think block', `${event({ delta: { content: '<think>생각' } })}${finished('만</think>\n')}`],
    ['cut off inside a think block', `${event({ delta: { content: '<think>길게 생각' } })}${finished(' 중', 'length')}`],
    ['a think block left open by a stream that stops', event({ delta: { content: '<think>생각' } })],
  ])('%s: the empty text', async (_name, raw) => {
    await ai.configure();
    ai.chat().script('other', { raw });
    expect(await chatCompleteStreamed(hello)).toBe('');
  });

  test('text of a stream whose body ends inside an event fails, and is no cancellation', async () => {
    await ai.configure();
    ai.chat().script(
      'other',
      { raw: `${event({ delta: { content: '## 정리\n- 앞부분만' } })}data: {"choices":[{"delta":{"content":"\\n- 뒷` },
      { raw: `${event({ delta: { content: '끝까지' } })}${finished('')}` },
    );
    const error = await chatCompleteStreamed(hello).catch((reason: unknown) => reason);
    expect(error).toEqual(new Error(AI_REPLY_CUT));
    expect(isAbortError(error)).toBe(false);
    expect(await chatCompleteStreamed(hello)).toBe('끝까지');
  });

  test('the signal cancels it while the server keeps the line open', async () => {
    await ai.configure();
    ai.chat().script('other', { content: '늦은 답', after: new Promise(() => undefined) });
    const controller = new AbortController();
    const call = chatCompleteStreamed(hello, { signal: controller.signal });
    await vi.waitFor(() => expect(ai.chat().requests).toHaveLength(1));
    controller.abort();
    expect(isAbortError(await call.catch((reason: unknown) => reason))).toBe(true);
    await vi.waitFor(() => expect(ai.chat().abandoned()).toBe(1));
  });
});

describe('every call reads the answer by its form, whatever its content type', () => {
  const stream = (finish: string | null) =>
    `data: {"choices":[{"delta":{"content":"<think>음</think>세 가지 "}}]}\n\ndata: {"choices":[{"delta":{"content":"형식"},"finish_reason":${JSON.stringify(finish)}}]}\n\ndata: [DONE]\n\n`;
  const completion = (finish: string) =>
    JSON.stringify({ object: 'chat.completion', choices: [{ message: { role: 'assistant', content: '<think>음</think>세 가지 형식' }, finish_reason: finish }] });
  const calls = {
    chatComplete: () => chatComplete(hello),
    chatCompleteStreamed: () => chatCompleteStreamed(hello),
    chatStream: async () => (await streamed()).join('').trim(),
  };

  test.each<[string, string, string | undefined]>([
    ['a stream as a stream', stream('stop'), 'text/event-stream; charset=utf-8'],
    ['a stream under the JSON type', stream(null), 'application/json'],
    ['one completion as JSON', completion('stop'), 'application/json; charset=utf-8'],
    ['one completion under the stream type', completion('stop'), 'text/event-stream'],
    ['one completion as plain text', completion('stop'), 'text/plain'],
  ])('%s', async (_name, raw, type) => {
    await ai.configure();
    for (const [name, call] of Object.entries(calls)) {
      ai.chat().script('other', { raw, type, chunkBytes: 9 });
      expect(await call(), name).toBe('세 가지 형식');
    }
  });

  test('[DONE] ends the answer: a server that keeps the connection open after it is let go', async () => {
    await ai.configure();
    const raw = 'data: {"choices":[{"delta":{"content":"다 보냈어요"}}]}\n\ndata: [DONE]\n\n';
    ai.chat().script('other', { raw, open: true }, { raw, open: true });
    expect(await chatCompleteStreamed(hello)).toBe('다 보냈어요');
    expect(await streamed()).toEqual(['다 보냈어요']);
    await vi.waitFor(() => expect(ai.chat().abandoned()).toBe(2));
  });

  test('a reply stopped at the token limit: refused whole, shown by the stream with its end', async () => {
    await ai.configure();
    for (const raw of [stream('length'), completion('length')]) {
      ai.chat().script('other', { raw }, { raw }, { raw });
      await expect(chatComplete(hello)).rejects.toThrow(AI_REPLY_TOO_LONG);
      await expect(chatCompleteStreamed(hello)).rejects.toThrow(AI_REPLY_TOO_LONG);
      const pieces: string[] = [];
      expect(await chatStream(hello, { onChunk: (piece) => void pieces.push(piece) })).toBe('length');
      expect(pieces.join('')).toBe('세 가지 형식');
    }
    expect(await chatJson('s', 'u')).toEqual({ data: null, error: expect.any(String) });
  });

  test('a server error inside a stream or as the body: its own message, for every call', async () => {
    await ai.configure();
    const inStream = 'data: {"choices":[{"delta":{"content":"시작"}}]}\n\ndata: {"error":{"message":"Upstream overloaded"}}\n\n';
    const asBody = '{"error":{"message":"Upstream overloaded","type":"server_error"}}';
    for (const raw of [inStream, asBody]) {
      ai.chat().script('other', { raw }, { raw }, { raw }, { raw });
      const expected = 'AI 서버가 오류를 알려 왔습니다: Upstream overloaded';
      await expect(chatComplete(hello)).rejects.toThrow(expected);
      await expect(chatCompleteStreamed(hello)).rejects.toThrow(expected);
      await expect(streamed()).rejects.toThrow(expected);
      expect(await chatJson('s', 'u')).toEqual({ data: null, error: expected });
    }
  });
});

describe("failures of the connection in the user's words", () => {
  const url = 'http://127.0.0.1:4321/v1/chat/completions';
  test.each<[string, string, string]>([
    ['a silent server', `error sending request for url (${url}): nothing received for 60000 ms`, 'AI 서버가 60초 동안 응답하지 않았습니다'],
    ['a short test limit', `error sending request for url (${url}): nothing received for 500 ms`, 'AI 서버가 0.5초 동안 응답하지 않았습니다'],
    ['no connection in time', `error sending request for url (${url}): connection timed out after 15000 ms`, 'AI 서버에 15초 안에 연결하지 못했습니다'],
    ['a refused connection', `error sending request for url (${url}): 연결이 거부됨`, 'AI 서버에 연결할 수 없거나 연결이 끊어졌습니다 (연결이 거부됨)'],
    ['a reason naming the address', `error sending request for url (${url}): Error transferring ${url} - server replied: `, 'AI 서버에 연결할 수 없거나 연결이 끊어졌습니다 (Error transferring … - server replied: )'],
    ['an address outside the scope', `url not allowed on the configured scope: http://10.0.0.2/v1/chat/completions`, AI_ADDRESS_REFUSED],
  ])('%s', (_name, facility, shown) => {
    const error = aiFailure(new Error(facility)) as Error;
    expect(error.message).toBe(shown);
    expect(error.message).not.toMatch(/:\/\/|:4321|10\.0\.0\.2/);
  });

  test('every other error passes unchanged', () => {
    const own = new Error(AI_NOT_CONFIGURED);
    expect(aiFailure(own)).toBe(own);
    const abort = new DOMException('The operation was aborted.', 'AbortError');
    expect(aiFailure(abort)).toBe(abort);
  });
});
