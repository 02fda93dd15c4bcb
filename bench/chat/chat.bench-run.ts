// A long streamed chat answer in the real program: about 1 MB of markdown
// (Korean and English sections, lists, code) streamed by the fake chat server
// over loopback in pieces of 200 characters, 1 ms apart, from the press of
// Enter until the whole answer is shown, with the longest frame meanwhile.
// The floor: the same bytes read by a plain fetch in the same page, with its
// longest frame. Prints its figures; asserts nothing about them.
// NILK_BENCH_PROGRAM names another build of the program to measure (a "before").
import { afterAll, beforeAll, test } from 'vitest';
import { startChatServer, type ChatServer } from '../../tests/fakes/chatServer';
import { launchDesktopApp, type RunningApp } from '../../tests/e2e/harness';
import { pageSql } from '../../tests/e2e/pageSql';
import { loadPageModule } from '../../tests/e2e/pageModule';
import { memoText } from '../../tests/support/memoDatabase';
import { benchTable, recordFrames } from '../benchReport';

const ANSWER_BYTES = 1_000_000;
const PIECE_CHARS = 200;
const GAP_MS = 1;
const WAIT_MS = 600_000;

declare global {
  interface Window {
    nilkChatBench: typeof import('./benchEntry');
  }
}

let chat: ChatServer;
let app: RunningApp;
const table = benchTable();

beforeAll(async () => {
  chat = await startChatServer();
  app = await launchDesktopApp({ program: process.env.NILK_BENCH_PROGRAM });
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await chat?.close();
  table.print();
});

/** About `bytes` of UTF-8 markdown: titled sections of memo text, every fifth with a code block. */
function longAnswer(bytes: number): string {
  const sections: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const { title, content } = memoText(i);
    const code = i % 5 === 0 ? `\n\`\`\`ts\nconst section${i} = ${i};\n\nexport default section${i};\n\`\`\`\n` : '';
    const section = `## ${title}\n\n${content}${code}\n`;
    sections.push(section);
    size += Buffer.byteLength(section);
  }
  return sections.join('');
}

function piecesOf(text: string): string[] {
  const pieces: string[] = [];
  for (let at = 0; at < text.length; at += PIECE_CHARS) pieces.push(text.slice(at, at + PIECE_CHARS));
  return pieces;
}

test('a streamed answer of 1 MB', async () => {
  const { page } = app;
  const answer = longAnswer(ANSWER_BYTES);
  const pieces = piecesOf(answer);

  // The floor: the same answer's bytes read by a plain fetch in the page.
  chat.script('other', { content: pieces, gapMs: GAP_MS });
  await loadPageModule(page, 'bench/chat/benchEntry.ts', 'nilkChatBench');
  const body = JSON.stringify({ model: 'test/small', stream: true, messages: [{ role: 'user', content: '길게' }] });
  let stopFrames = await recordFrames(page);
  const floor = await page.evaluate(
    async (url, request) => {
      const start = performance.now();
      const bytes = await window.nilkChatBench.readPlain(url, request);
      return { ms: performance.now() - start, bytes };
    },
    `${chat.url}/v1/chat/completions`,
    body,
  );
  const floorFrame = await stopFrames();

  // The program: the chat profile at the fake, a message sent with Enter, until the answer is whole.
  for (const [key, value] of [
    ['ai_chat_api_url', `${chat.url}/v1`],
    ['ai_chat_model', 'test/small'],
  ]) {
    await pageSql(page, 'execute', 'INSERT INTO app_settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value', [key, value]);
  }
  chat.script('router', { content: '{"search":false,"web":false,"action":null,"query":""}' });
  chat.script('chatAnswer', { content: pieces, gapMs: GAP_MS });
  await page.click('.task-chat-fab');
  await page.waitForSelector('.task-chat-input textarea');
  await page.type('.task-chat-input textarea', '길게 설명해줘');
  stopFrames = await recordFrames(page);
  const start = await page.evaluate(() => performance.now());
  await page.keyboard.press('Enter');
  await page.waitForSelector('.task-chat-input button[title="중단"]', { timeout: WAIT_MS });
  const end = (await (
    await page.waitForFunction(() => document.querySelector('.task-chat-input button[title="전송"]') && performance.now(), {
      timeout: WAIT_MS,
      polling: 'raf',
    })
  ).jsonValue()) as number;
  const programFrame = await stopFrames();
  const stored = (await (
    await page.waitForFunction(
      (length) => {
        const store = JSON.parse(localStorage.getItem('task_chat_conversations') ?? '{}') as { conversations?: { messages: { content: string }[] }[] };
        const kept = store.conversations?.[0]?.messages.at(-1)?.content.length ?? 0;
        return kept === length && kept;
      },
      { timeout: 10_000, polling: 100 },
      answer.length,
    )
  ).jsonValue()) as number;
  const shown = await page.$$eval('.task-chat-answer', (answers) => answers.at(-1)?.textContent?.length ?? 0);

  const mb = (floor.bytes / 1e6).toFixed(1);
  table.record(`${(Buffer.byteLength(answer) / 1e6).toFixed(1)} MB answer (${mb} MB of events) until shown`, floor.ms, end - start);
  table.record('longest frame meanwhile', floorFrame, programFrame);
  console.log(`answer: ${answer.length} characters sent, ${stored} stored, ${shown} characters of text shown`);
});
