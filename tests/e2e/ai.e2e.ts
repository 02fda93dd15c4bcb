// The page's AI calls in the real program: a utility profile saved through
// the settings store (its key sealed by the shell) reaches the fake chat
// server through the shell's HTTP facility, one-shot and streamed, read by
// its form whatever its content type; the routed host's key check reaches it
// through the test host override.
import { afterAll, beforeAll, expect, test } from 'vitest';
import { startChatServer, type ChatServer } from '../fakes/chatServer';
import { launchApp, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';

type AiModule = typeof import('./aiEntry');
declare global {
  interface Window {
    nilkAi: AiModule;
  }
}

let app: RunningApp;
let chat: ChatServer;

beforeAll(async () => {
  chat = await startChatServer({ apiKey: 'sk-e2e' });
  app = await launchApp({ env: { NILK_TEST_HOSTS: `openrouter.ai=${chat.url}` } });
  await loadPageModule(app.page, 'tests/e2e/aiEntry.ts', 'nilkAi');
  await app.page.evaluate(
    (url) => window.nilkAi.saveSettings({ ai_util_api_url: `${url}/v1`, ai_util_model: 'test/small', ai_util_api_key: 'sk-e2e' }),
    chat.url,
  );
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await chat?.close();
});

test('a configured utility profile reaches the fake, one-shot and streamed', async () => {
  chat.script('other', { content: '<think>계획</think>안녕하세요' });
  chat.script('other', { content: ['<thi', 'nk>숨김</think>', '스트림 ', '한국어 🙂'], chunkBytes: 5, lineEnd: '\r\n' });
  const answers = await app.page.evaluate(async () => {
    const once = await window.nilkAi.chatComplete([{ role: 'user', content: '인사' }]);
    const pieces: string[] = [];
    await window.nilkAi.chatStream([{ role: 'user', content: '흘려줘' }], { onChunk: (piece) => void pieces.push(piece) });
    return { once, streamed: pieces.join('') };
  });
  expect(answers).toEqual({ once: '안녕하세요', streamed: '스트림 한국어 🙂' });
  expect(chat.requests.map((request) => [request.path, request.headers.authorization, request.body?.stream])).toEqual([
    ['/v1/chat/completions', 'Bearer sk-e2e', false],
    ['/v1/chat/completions', 'Bearer sk-e2e', true],
  ]);
});

test('every call reads the answer by its form through the facility, whatever the content type', async () => {
  const stream = 'data: {"choices":[{"delta":{"content":"형식과 "}}]}\n\ndata: {"choices":[{"message":{"content":"무관"}}]}';
  const completion = JSON.stringify({ choices: [{ message: { role: 'assistant', content: '형식과 무관' }, finish_reason: 'stop' }] });
  const kinds: [string, string][] = [
    [stream, 'text/event-stream'],
    [stream, 'application/json'],
    [completion, 'application/json'],
    [completion, 'text/event-stream'],
    [completion, 'text/plain'],
  ];
  for (const [raw, type] of kinds) {
    chat.reset();
    chat.script('other', { raw, type, chunkBytes: 7 }, { raw, type, chunkBytes: 7 }, { raw, type, chunkBytes: 7 });
    const answers = await app.page.evaluate(async () => {
      const hello = [{ role: 'user' as const, content: '안녕' }];
      const pieces: string[] = [];
      const end = await window.nilkAi.chatStream(hello, { onChunk: (piece) => void pieces.push(piece) });
      return [await window.nilkAi.chatComplete(hello), await window.nilkAi.chatCompleteStreamed(hello), pieces.join(''), end];
    });
    expect(answers, `${type}: ${raw.slice(0, 12)}`).toEqual(['형식과 무관', '형식과 무관', '형식과 무관', 'complete']);
  }
});

test('query analysis retries once, then falls back to the date parser', async () => {
  chat.reset();
  chat.script('queryAnalysis', { content: '설명입니다' }, { content: '또 설명' });
  const extraction = await app.page.evaluate(() => window.nilkAi.analyzeQuery('오늘 회의록'));
  expect(extraction).toMatchObject({ keywords: [], cleaned: '회의록' });
  expect(extraction.filter.dateStart).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  expect(chat.requestsOf('queryAnalysis')).toHaveLength(2);
});

test('a server that accepts and never answers is cancelled, and the connection let go', async () => {
  chat.reset();
  chat.script('other', { silent: true });
  const outcome = app.page.evaluate(async () => {
    const controller = new AbortController();
    const call = window.nilkAi.chatStream([{ role: 'user', content: '대답 없음' }], { signal: controller.signal, onChunk: () => {} });
    (window as unknown as { abortSilent: () => void }).abortSilent = () => controller.abort();
    return call.then(
      () => 'answered',
      (error) => (window.nilkAi.isAbortError(error) ? 'cancelled' : String(error)),
    );
  });
  await expect.poll(() => chat.requests.length).toBe(1);
  await app.page.evaluate(() => (window as unknown as { abortSilent: () => void }).abortSilent());
  expect(await outcome).toBe('cancelled');
  await expect.poll(() => chat.abandoned()).toBe(1);
});

test("the routed host's key check and model list go through the host override", async () => {
  chat.reset();
  chat.script('userModels', { raw: JSON.stringify({ data: [{ id: 'mine/only', name: 'Mine: Only' }] }) });
  const models = await app.page.evaluate(() => window.nilkAi.listModels('https://openrouter.ai', 'sk-e2e'));
  expect(models).toEqual([{ id: 'mine/only', name: 'Mine: Only', reasoning: null }]);
  expect(chat.requests.map((request) => request.path)).toEqual(['/api/v1/key', '/api/v1/models/user']);

  chat.script('key', { status: 401 });
  const refused = await app.page.evaluate(() =>
    window.nilkAi.listModels('https://openrouter.ai', 'sk-wrong').then(
      () => 'listed',
      (error: Error) => error.message,
    ),
  );
  expect(refused).toBe('API 키가 올바르지 않습니다');
});
