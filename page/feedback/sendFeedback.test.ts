import { afterAll, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { startFeedbackServer, type FakeFeedbackServer } from '../../tests/fakes/feedbackServer';
import { useSqlFacility } from '../../tests/support/sqlFacility';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);
const { httpCalls } = await import('../../tests/support/nodeHttp');
const { sendFeedback } = await import('./sendFeedback');

const { shell, sql } = useSqlFacility();
let server: FakeFeedbackServer;
beforeAll(async () => {
  server = await startFeedbackServer();
});
afterAll(() => server.close());
beforeEach(() => {
  server.received.length = 0;
  server.answerWith(201);
  shell.handle('plugin:app|version', () => '1.4.5');
  sql.database().prepare("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('server_url', ?)").run(`${server.url}/`);
});

test('posts the trimmed text, the version and the platform as JSON with a 10 s connect timeout', async () => {
  httpCalls.length = 0;
  await sendFeedback('  검색이 느려요 \n');
  expect(server.received).toEqual([
    { contentType: 'application/json', body: { content: '검색이 느려요', version: '1.4.5', platform: 'Linux' } },
  ]);
  expect(httpCalls).toEqual([{ url: `${server.url}/api/feedback`, method: 'POST', connectTimeout: 10_000, idleTimeout: 30_000 }]);
});

test('an unreadable version sends the empty text', async () => {
  shell.handle('plugin:app|version', () => {
    throw 'no version';
  });
  await sendFeedback('hi');
  expect(server.received[0].body).toMatchObject({ version: '' });
});

test.each([
  [429, '요청이 너무 잦습니다. 잠시 후 다시 시도해주세요.'],
  [500, '전송에 실패했습니다 (HTTP 500)'],
  [404, '전송에 실패했습니다 (HTTP 404)'],
])('status %i fails with %j', async (status, message) => {
  server.answerWith(status);
  await expect(sendFeedback('hi')).rejects.toThrow(message);
});

test('with no server address nothing is sent', async () => {
  sql.database().prepare("DELETE FROM app_settings WHERE key = 'server_url'").run();
  await expect(sendFeedback('hi')).rejects.toThrow('서버 설정에서 서버 주소를 입력하세요');
  expect(server.received).toHaveLength(0);
});
