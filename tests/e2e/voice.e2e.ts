// Voice input in the real program: Korean speech made with espeak-ng goes
// into a private PulseAudio microphone, the program streams it to the fake
// realtime service (reached through the test host override), and the
// service's transcript lands in the memo at the cursor, in a voice memo card,
// and in the database. Without a transcription key, or when the service hangs
// up, the user is told so and keeps the text; a voice memo that hears nothing
// leaves no card, however its dialog ends (also by quitting the program). The
// microphone is the sound server's default source of each start, also one
// added after the program started or after the server restarted; a refused
// connection reads in Korean with the status after it, and quitting while a
// connection opens ends the program.
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { startRealtimeService, type RealtimeService } from '../fakes/realtimeService';
import { startPulseAudio, type PulseAudio } from '../support/pulseAudio';
import { invokeInPage, launchDesktopApp, type RunningApp } from './harness';
import { newMemoInNewFolder } from './newMemo';
import { openFolder } from './openFolder';
import { loadPageModule } from './pageModule';

type VoiceModule = typeof import('./voiceEntry');
declare global {
  interface Window {
    nilkVoice: VoiceModule;
  }
}

const FOLDER = '음성';
const TRANSCRIPT = '오늘 회의는 세 시에 시작합니다';
const DICTATION_KEY_MISSING = '음성 입력을 쓰려면 설정 > AI 설정 탭의 "음성" 그룹에 OpenAI API 키를 등록하세요';
const CONNECTION_LOST = '실시간 전사 연결이 끊어졌습니다 — 재개를 눌러 다시 연결하세요';
const VOICE_KEY_MISSING = '음성 메모를 쓰려면 설정 > AI 설정 탭의 "음성" 그룹에 OpenAI API 키를 등록하세요';

let app: RunningApp;
let service: RealtimeService;
let pulse: PulseAudio;
let speech: Buffer;
const page = (): Page => app.page;

beforeAll(async () => {
  service = await startRealtimeService();
  service.setTranscript(TRANSCRIPT);
  pulse = await startPulseAudio();
  speech = await pulse.speech(TRANSCRIPT);
  app = await launchDesktopApp({ env: { NILK_TEST_HOSTS: service.hostOverride, ...pulse.env } });
  await loadPageModule(page(), 'tests/e2e/voiceEntry.ts', 'nilkVoice');
}, 60_000);

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await pulse?.stop();
  await service?.close();
});

function poll<T>(read: () => Promise<T> | T) {
  return expect.poll(read, { timeout: 15_000 });
}

async function select<Row>(query: string, values: unknown[]): Promise<Row[]> {
  const answer = await invokeInPage(page(), 'plugin:sql|select', { db: 'sqlite:corvik-note.db', query, values });
  if (!answer.ok) throw new Error(`select failed: ${JSON.stringify(answer.error)}`);
  return answer.value as Row[];
}

const folderMemos = () =>
  select<{ id: number; content: string }>(
    `SELECT i.id, i.content FROM project_items i JOIN projects p ON p.id = i.project_id
      WHERE p.name = ? AND i.kind = 'memo' ORDER BY i.id`,
    [FOLDER],
  );

test('speech without a key: Korean messages, no session, the memo keeps its text and no voice memo appears', async () => {
  const id = await newMemoInNewFolder(page(), FOLDER, '회의');
  await page().keyboard.type('시작 끝');
  await page().click('.board-editor-voice-btn');
  await poll(() => page().$eval('.board-editor-message', (el) => el.textContent)).toBe(DICTATION_KEY_MISSING);
  expect(await page().$('.board-editor-voice-btn.recording')).toBeNull();
  await poll(() => memoContent(id)).toBe('시작 끝');
  await page().click('.board-editor-close');
  await page().waitForSelector('.board-editor', { hidden: true });

  await page().click('.board-voice-btn');
  await poll(() => page().$eval('.board-import-notice', (el) => el.textContent)).toBe(VOICE_KEY_MISSING);
  expect(await page().$('.voice-memo-modal')).toBeNull();
  expect(await folderMemos()).toEqual([{ id, content: '시작 끝' }]);
  expect(service.connections()).toBe(0);
});

const memoContent = async (id: number) => (await select<{ content: string }>('SELECT content FROM project_items WHERE id = ?', [id]))[0]?.content;

test('dictation: the transcript goes into the memo at the cursor and reaches the database; a hang-up keeps the text', async () => {
  await page().evaluate(() => window.nilkVoice.saveSettings({ stt_api_key: 'sk-voice-e2e' }));
  const [{ id }] = await folderMemos();
  await page().click(`[data-card-id="${id}"]`, { count: 2 });
  await page().waitForSelector('.board-editor .cm-content');
  await page().click('.board-editor .cm-content');
  await page().keyboard.press('End');
  await page().keyboard.press('ArrowLeft');   // between "시작 " and "끝"

  await page().click('.board-editor-voice-btn');
  await page().waitForSelector('.board-editor-voice-btn.recording', { timeout: 15_000 });
  await pulse.feed(speech);
  await poll(() => memoContent(id)).toBe(`시작 ${TRANSCRIPT} 끝`);
  expect(service.authorizations).toEqual(['Bearer sk-voice-e2e']);
  expect(service.messagesOfType('session.update')).toHaveLength(1);
  expect(service.audioBytes()).toBeGreaterThan(0);

  // The service hangs up mid-dictation: the user is told, and the text stays.
  service.hangUp();
  await page().waitForSelector('.board-editor-voice-btn.recording', { hidden: true, timeout: 15_000 });
  await poll(() => page().$eval('.board-editor-message', (el) => el.textContent)).toBe(CONNECTION_LOST);
  await page().click('.board-editor .cm-content');
  await page().keyboard.down('Control');
  await page().keyboard.press('End');
  await page().keyboard.up('Control');
  await page().keyboard.type('!');
  await poll(() => memoContent(id)).toBe(`시작 ${TRANSCRIPT} 끝!`);
  await page().click('.board-editor-close');
  await page().waitForSelector('.board-editor', { hidden: true });
});

test('a voice memo from the top bar becomes a memo card with the transcript', async () => {
  const before = (await folderMemos()).map((memo) => memo.id);
  await page().click('.board-voice-btn');
  await page().waitForSelector('.voice-memo-modal .voice-memo-status.recording', { timeout: 15_000 });
  await pulse.feed(speech);
  await poll(() => page().$eval('.voice-memo-final', (el) => el.textContent)).toBe(TRANSCRIPT);
  await page().click('.voice-memo-done');
  await page().waitForSelector('.voice-memo-modal', { hidden: true });

  await poll(async () => (await folderMemos()).filter((memo) => !before.includes(memo.id))).toEqual([{ id: expect.any(Number), content: TRANSCRIPT }]);
  const [memo] = (await folderMemos()).filter((row) => !before.includes(row.id));
  await poll(() => page().$eval(`[data-card-id="${memo.id}"]`, (el) => el.textContent)).toContain(TRANSCRIPT);
});

/** Records a voice memo from the top bar with speech fed into `source`. */
async function voiceMemoFrom(source: string) {
  const before = (await folderMemos()).map((memo) => memo.id);
  await page().click('.board-voice-btn');
  await page().waitForSelector('.voice-memo-modal .voice-memo-status.recording', { timeout: 15_000 });
  await pulse.feed(speech, source);
  // A source that is not recorded gives no audio at all, so no transcript.
  // (A feed that stalls on a loaded machine may split the speech in two.)
  await poll(() => page().$eval('.voice-memo-final', (el) => el.textContent)).toContain(TRANSCRIPT);
  await page().click('.voice-memo-done');
  await page().waitForSelector('.voice-memo-modal', { hidden: true });
  const added = async () => (await folderMemos()).filter((memo) => !before.includes(memo.id));
  await poll(async () => (await added()).length).toBe(1);
  expect((await added())[0].content).toContain(TRANSCRIPT);
}

test('the microphone is the default source of each start: one added after the program started, and after the sound server restarted', async () => {
  // Speech goes into the default source only; the other one stays silent.
  await pulse.addSource('mic2');
  await pulse.setDefaultSource('mic2');
  await voiceMemoFrom('mic2');

  await pulse.restart();   // back to "mic" alone, as its default
  await voiceMemoFrom('mic');
});

test('a voice memo that hears nothing leaves no card: closed, its folder left, or the program quit while it listens', async () => {
  const kept = (await folderMemos()).map((memo) => memo.id);
  const listen = async () => {
    await page().click('.board-voice-btn');
    await page().waitForSelector('.voice-memo-modal .voice-memo-status.recording', { timeout: 15_000 });
    // A card made as the dialog opened would be stored by now.
    expect((await folderMemos()).map((memo) => memo.id)).toEqual(kept);
  };

  await listen();
  await page().click('.voice-memo-done');
  await page().waitForSelector('.voice-memo-modal', { hidden: true });

  await listen();
  await openFolder(page(), '다른 폴더');
  expect((await folderMemos()).map((memo) => memo.id)).toEqual(kept);

  await openFolder(page(), FOLDER);
  await listen();
  const { home } = app;
  await app.stop();   // SIGTERM, as the session ending does
  expect(await app.exited).toBe(0);
  app = await launchDesktopApp({ home, env: { NILK_TEST_HOSTS: service.hostOverride, ...pulse.env } });
  expect((await folderMemos()).map((memo) => memo.id)).toEqual(kept);
  await openFolder(page(), FOLDER);
});

test('a refused connection reads in Korean with the status after it, without the client library\'s internals', async () => {
  service.setHandshake('refuse500');
  const before = await folderMemos();
  await page().click('.board-voice-btn');
  await poll(() => page().$eval('.voice-memo-error', (el) => el.textContent)).toBe(
    '실시간 전사 서버 연결 실패: HTTP error: 500 Internal Server Error',
  );
  await page().click('.voice-memo-done');
  await page().waitForSelector('.voice-memo-modal', { hidden: true });
  expect(await folderMemos()).toEqual(before);   // nothing heard, no card
  service.setHandshake('accept');
});

// Last: it ends the program.
test('quitting while the voice connection is still opening ends the program within seconds', async () => {
  service.setHandshake('never');
  const upgrades = service.upgrades();
  await page().click('.board-voice-btn');
  await poll(() => service.upgrades()).toBe(upgrades + 1);
  // SIGTERM, as the session ending does; the harness kills the program 5 s later.
  await app.stop();
  expect(await app.exited).toBe(0);
});
