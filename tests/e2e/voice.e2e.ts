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
// connection opens ends the program. Two voice inputs in a row, the first
// one's last words coming from the service while the second one already
// listens, each keep their words to their own memo.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { startRealtimeService, type RealtimeService } from '../fakes/realtimeService';
import { startPulseAudio, type PulseAudio } from '../support/pulseAudio';
import { drag, grip } from './boardPointer';
import { invokeInPage, launchDesktopApp, type RunningApp } from './harness';
import { newMemoInNewFolder } from './newMemo';
import { openFolder } from './openFolder';
import { loadPageModule } from './pageModule';
import { memoFiles } from './vaultFiles';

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
// A session stopped during speech keeps its connection for the service's last
// answers until the fake service ends it: the tests decide when they come.
const appEnv = () => ({ NILK_TEST_HOSTS: service.hostOverride, NILK_TEST_RT_FLUSH_MS: '600000', ...pulse.env });

beforeAll(async () => {
  service = await startRealtimeService();
  service.setTranscript(TRANSCRIPT);
  pulse = await startPulseAudio();
  speech = await pulse.speech(TRANSCRIPT);
  app = await launchDesktopApp({ env: appEnv() });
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

const memosOf = (folder: string) =>
  select<{ id: number; content: string }>(
    `SELECT i.id, i.content FROM project_items i JOIN projects p ON p.id = i.project_id
      WHERE p.name = ? AND i.kind = 'memo' ORDER BY i.id`,
    [folder],
  );
const folderMemos = () => memosOf(FOLDER);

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
  app = await launchDesktopApp({ home, env: appEnv() });
  expect((await folderMemos()).map((memo) => memo.id)).toEqual(kept);
  await openFolder(page(), FOLDER);
});

// Two voice inputs in a row against a service that answers late: the first
// one stops while its last sentence is still being heard (a steady tone keeps
// the speech going), the service holds that sentence back, and the second one
// opens at once. The steps say when the held words come and when the second
// input's own words come (the service says them on its connection). Every
// input's words end up in its own memo only, however they cross. A new
// memo closed empty before its late words came keeps them, and goes when
// the words turn out to be none.
describe('two voice inputs in a row', () => {
  const ROUNDS = '이어 말하기';
  const EARLY = '첫째 앞';
  const LATE = '첫째 뒤';
  const SECOND = '둘째 말';
  type Step =
    | 'first says early words'
    | 'first closes mid-sentence'
    | 'first closes mid-sentence heard as nothing'
    | 'first closes'
    | 'second opens'
    | 'second says its words'
    | "first's late words come"
    | "first's late answer comes empty";

  /** One kind of voice input: the board's voice memo dialog, or dictation into a memo's editor (one of its own, or a new one). */
  interface Surface {
    /** Before a row: what each input's memo holds at first ('' for a memo yet to come). */
    begin(): Promise<[string, string]>;
    open(input: 0 | 1): Promise<void>;
    close(): Promise<void>;
    /** The memos of the inputs as stored, once there (a dialog that heard nothing has none). */
    stored(): Promise<{ id: number; content: string }[]>;
  }

  const commits = (connection: number) => service.messagesOfType('input_audio_buffer.commit').filter((m) => m.connection === connection).length;
  const joined = (...parts: string[]) => parts.filter((part) => part !== '').join(' ');
  let tone: Buffer;
  let known: number[] = [];
  /** Numbers each row's words, which the memos of the editor rows keep gathering. */
  let round = 0;
  const said = (words: string) => `${words} ${round}`;

  const dialog: Surface = {
    async begin() {
      known = (await memosOf(ROUNDS)).map((memo) => memo.id);
      return ['', ''];
    },
    async open() {
      await page().click('.board-voice-btn');
      await page().waitForSelector('.voice-memo-modal .voice-memo-status.recording', { timeout: 15_000 });
    },
    async close() {
      await page().click('.voice-memo-done');
      await page().waitForSelector('.voice-memo-modal', { hidden: true });
    },
    stored: async () => (await memosOf(ROUNDS)).filter((memo) => !known.includes(memo.id)),
  };

  /** The memos the editor rows dictate into: each input its own, or both the first one. */
  let memos: [number, number];
  const editorOf = (pair: () => [number, number]): Surface => ({
    async begin() {
      const rows = await memosOf(ROUNDS);
      return pair().map((id) => rows.find((memo) => memo.id === id)!.content) as [string, string];
    },
    async open(input) {
      const at = await grip(page(), pair()[input]);
      await page().mouse.click(at.x, at.y, { count: 2 });
      await page().waitForSelector('.board-editor .cm-content');
      await page().click('.board-editor .cm-content');
      await page().keyboard.down('Control');
      await page().keyboard.press('End');
      await page().keyboard.up('Control');
      await page().click('.board-editor-voice-btn');
      await page().waitForSelector('.board-editor-voice-btn.recording', { timeout: 15_000 });
    },
    async close() {
      await page().click('.board-editor-close');
      await page().waitForSelector('.board-editor', { hidden: true });
    },
    stored: async () => (await memosOf(ROUNDS)).filter((memo) => pair().includes(memo.id)),
  });
  const editor = editorOf(() => memos);
  const sameMemo = editorOf(() => [memos[0], memos[0]]);
  const newMemo: Surface = {
    begin: dialog.begin,
    async open() {
      await page().click('.board-topbar button[title="새 메모 카드 추가"]');
      await page().waitForSelector('.board-editor');
      await page().click('.board-editor-voice-btn');
      await page().waitForSelector('.board-editor-voice-btn.recording', { timeout: 15_000 });
    },
    close: editor.close,
    stored: dialog.stored,
  };

  /** Opens the first input, runs the steps, closes the last input; answers what each memo held before. */
  async function inputsInARow(surface: Surface, steps: Step[]): Promise<[string, string]> {
    const before = await surface.begin();
    round += 1;
    const holds = async (words: string) => (await surface.stored()).some((memo) => memo.content.includes(words));
    await surface.open(0);
    const first = service.connections();
    let second = 0;
    let open = true;
    /** The input stops while speech goes on: its last sentence is committed, and its answer held back. */
    const closeMidSentence = async (transcript: string) => {
      service.hold(first);
      const heard = service.audibleAppends(first);
      const speaking = new AbortController();
      const feeding = pulse.feed(tone, 'mic', speaking.signal);
      await poll(() => service.audibleAppends(first)).toBeGreaterThan(heard);
      service.setTranscript(transcript);
      const committed = commits(first);
      await surface.close();
      open = false;
      await poll(() => commits(first)).toBe(committed + 1);
      service.setTranscript('');
      speaking.abort();
      await feeding;
    };
    for (const step of steps) {
      switch (step) {
        case 'first says early words':
          service.say(first, said(EARLY));
          await poll(() => holds(said(EARLY))).toBe(true);
          break;
        case 'first closes mid-sentence':
          await closeMidSentence(said(LATE));
          break;
        case 'first closes mid-sentence heard as nothing':
          await closeMidSentence('');
          break;
        case 'first closes':
          await surface.close();
          open = false;
          break;
        case 'second opens':
          await surface.open(1);
          open = true;
          second = service.connections();
          expect(second).toBe(first + 1);
          break;
        case 'second says its words':
          service.say(second, said(SECOND));
          await poll(() => holds(said(SECOND))).toBe(true);
          break;
        case "first's late words come":
          service.release(first);
          service.hangUp(first);
          await poll(() => holds(said(LATE))).toBe(true);
          break;
        case "first's late answer comes empty":
          // Its memo waits for the answer.
          expect(await surface.stored()).not.toEqual([]);
          service.release(first);
          service.hangUp(first);
          break;
      }
    }
    if (open) await surface.close();
    return before;
  }

  /** The memos hold these texts, and so do their cards and their vault files. */
  async function expectMemos(surface: Surface, expected: string[]) {
    await poll(async () => (await surface.stored()).map((memo) => memo.content).sort()).toEqual([...expected].sort());
    const vault = join(app.dataDir, 'vault');
    for (const memo of await surface.stored()) {
      await poll(() => page().$eval(`[data-card-id="${memo.id}"]`, (el) => el.textContent)).toContain(memo.content);
      await poll(() => memoFiles(vault).some((file) => readFileSync(join(vault, file), 'utf8').includes(memo.content))).toBe(true);
    }
  }

  beforeAll(async () => {
    tone = pulse.tone(20);
    service.setTranscript('');
    // Two memos to dictate into, each with a line of its own, side by side.
    const first = await newMemoInNewFolder(page(), ROUNDS, '가');
    await page().keyboard.type('메모 가');
    await page().click('.board-editor-close');
    await page().waitForSelector('.board-editor', { hidden: true });
    await page().click('.board-topbar button[title="새 메모 카드 추가"]');
    const opened = await page().waitForSelector('.board-editor');
    memos = [first, Number(await opened!.evaluate((el) => el.getAttribute('data-editor-id')))];
    await page().keyboard.type('나');
    await page().click('.board-editor .cm-content');
    await page().keyboard.type('메모 나');
    await page().click('.board-editor-close');
    await page().waitForSelector('.board-editor', { hidden: true });
    const at = await grip(page(), memos[1]);
    await drag(page(), at, { x: at.x + 360, y: at.y });
    await vi.waitFor(async () => expect((await memosOf(ROUNDS)).map((memo) => memo.content)).toEqual(['메모 가', '메모 나']), { timeout: 15_000 });
  });

  // A row that failed leaves nothing open for the next one.
  afterEach(async () => {
    service.hangUp();
    service.setTranscript('');
    if (await page().$('.voice-memo-modal')) await dialog.close();
    if (await page().$('.board-editor')) await editor.close();
  });

  interface Row {
    name: string;
    surface: 'dialog' | 'editor' | 'new memo';
    steps: Step[];
    first: string[];
    second: string[];
  }
  async function expectRow({ surface: kind, steps, first, second }: Row) {
    const surface = { dialog, editor, 'new memo': newMemo }[kind];
    const vault = join(app.dataDir, 'vault');
    const files = memoFiles(vault).length;
    const [firstBefore, secondBefore] = await inputsInARow(surface, steps);
    const firstMemo = joined(firstBefore, ...first.map(said));
    const expected = [firstMemo, joined(secondBefore, ...second.map(said))].filter((text) => text !== '');
    await expectMemos(surface, expected);
    if (kind === 'editor') expect((await surface.stored()).find((memo) => memo.id === memos[0])?.content).toBe(firstMemo);
    // Every new memo that stayed has its file, and one that went has none left.
    if (kind === 'new memo') await poll(() => memoFiles(vault).length).toBe(files + expected.length);
  }

  test.each<Row>([
    { name: 'editor: late words only', surface: 'editor', steps: ['first closes mid-sentence', 'second opens', "first's late words come", 'second says its words'], first: [LATE], second: [SECOND] },
    { name: "editor: the second input's words first", surface: 'editor', steps: ['first closes mid-sentence', 'second opens', 'second says its words', "first's late words come"], first: [LATE], second: [SECOND] },
    { name: 'dialog: late words only', surface: 'dialog', steps: ['first closes mid-sentence', 'second opens', "first's late words come", 'second says its words'], first: [LATE], second: [SECOND] },
    {
      name: 'dialog: early and late words',
      surface: 'dialog',
      steps: ['first says early words', 'first closes mid-sentence', 'second opens', "first's late words come", 'second says its words'],
      first: [EARLY, LATE],
      second: [SECOND],
    },
    { name: "dialog: the second input's words first", surface: 'dialog', steps: ['first closes mid-sentence', 'second opens', 'second says its words', "first's late words come"], first: [LATE], second: [SECOND] },
    { name: 'dialog: no words', surface: 'dialog', steps: ['first closes', 'second opens', 'second says its words'], first: [], second: [SECOND] },
    {
      name: 'dialog: the second input started after the first has closed',
      surface: 'dialog',
      steps: ['first closes mid-sentence', "first's late words come", 'second opens', 'second says its words'],
      first: [LATE],
      second: [SECOND],
    },
  ])('$name', expectRow);

  test("the memo's editor opened again before its late words: they join the open editor's text, which keeps them", async () => {
    const [before] = await inputsInARow(sameMemo, ['first closes mid-sentence', 'second opens', 'second says its words', "first's late words come"]);
    await expectMemos(sameMemo, [joined(before, said(SECOND), said(LATE))]);
  });

  // Last, as the new cards they leave may lie over the memos the rows above dictate into.
  test.each<Row>([
    { name: 'new memo closed empty: its late words make it', surface: 'new memo', steps: ['first closes mid-sentence', "first's late words come"], first: [LATE], second: [] },
    {
      name: 'new memo closed empty: a late answer with no words leaves no card',
      surface: 'new memo',
      steps: ['first closes mid-sentence heard as nothing', "first's late answer comes empty"],
      first: [],
      second: [],
    },
    {
      name: "new memo closed empty: the next new memo's words first",
      surface: 'new memo',
      steps: ['first closes mid-sentence', 'second opens', 'second says its words', "first's late words come"],
      first: [LATE],
      second: [SECOND],
    },
  ])('$name', expectRow);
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
