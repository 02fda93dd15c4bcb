// Sync in the real program when its server misbehaves: a history that goes
// back (restored from a backup), a change list whose seq is no number, the
// failures the panel puts in words (one Korean text per kind, no address),
// an outage with an edit made meanwhile, and a proxy that ends every event
// stream at once. One program, connected in the settings tab; "another
// device" is this test, sealing memo files with Node's crypto into the fake
// server. The tests run in order on the one program.
import { randomBytes } from 'node:crypto';
import type { ConsoleMessage } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { STREAM_SETTLED_MS } from '../../page/sync/planSync';
import { folderDirName, itemFileName } from '../../page/vault/names';
import { FakeSyncServer, type Fault } from '../fakes/syncServer';
import { nodeDeriveKeys, nodeEnvelopePlaintext, nodeFileId, nodeOpenEnvelope, nodeSealPlaintext, type NodeKeys } from '../support/nodeCrypto';
import { launchApp, type RunningApp } from './harness';
import { appendInCardEditor, openSyncTab, selectValue, setting, shown, sql, typeCredentials, waitForText } from './syncPanelSteps';

const ID = '복원 시험';
const PASSKEY = 'backup 패스키';
const STATUS = '.web-access-status';
const ERROR = '.web-access-error';
const UNREACHABLE = '동기화 서버에 연결할 수 없거나 연결이 끊어졌습니다.';
const UNREADABLE = '동기화 서버의 응답을 읽을 수 없습니다.';

let server: FakeSyncServer;
let app: RunningApp;
let other: NodeKeys;
const consoleLines: string[] = [];

beforeAll(async () => {
  server = await FakeSyncServer.start();
  app = await launchApp();
  app.page.on('console', recordConsole);
  other = nodeDeriveKeys(ID, PASSKEY);
  await sql(app.page, "INSERT INTO app_settings (key, value) VALUES ('server_url', ?)", [server.url]);
  await openSyncTab(app.page);
  await typeCredentials(app.page, ID, PASSKEY);
  await app.page.click('::-p-xpath(//button[.="동기화 시작"])');
  await app.page.waitForSelector('::-p-xpath(//button[.="등록"])');
  await app.page.click('::-p-xpath(//button[.="등록"])');
  await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
});

/** Keeps each console line with its errors' names and messages, which puppeteer's text leaves out. */
function recordConsole(message: ConsoleMessage): void {
  const parts = message.args().map((arg) => arg.evaluate((value) => (value instanceof Error ? `${value.name}: ${value.message}` : String(value))).catch(() => ''));
  void Promise.all(parts).then((texts) => consoleLines.push(texts.join(' ')));
}

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await server?.stop();
});

// --- the other device ------------------------------------------------------------

const STAMP = '"2026-06-01T09:00:00.000+09:00"';

/** Seals a vault file as another device of the account would and stores it on the server; answers its seq. */
function putFromOtherDevice(rel: string, text: string): number {
  const fileId = nodeFileId(other.pathKeyRaw, rel);
  const plaintext = nodeEnvelopePlaintext(JSON.stringify({ v: 1, rel }), Buffer.from(text, 'utf8'));
  return server.put(other.accountId, other.authKey, fileId, nodeSealPlaintext(other.encKeyRaw, fileId, plaintext, randomBytes(12)), Date.now());
}

/** A folder of the other device's; `memo` puts one memo into it. */
function otherFolder(name: string, uid: string) {
  const dir = `notes/${folderDirName(name, uid)}`;
  putFromOtherDevice(`${dir}/_folder.md`, `---\nid: "${uid}"\ntitle: ${name}\nstatus: active\ncreated: ${STAMP}\nupdated: ${STAMP}\n---\n`);
  return {
    memo(title: string, memoUid: string, body = `${title}의 본문`): string {
      const rel = `${dir}/${itemFileName(title, memoUid)}`;
      const front = `id: "${memoUid}"\nkind: memo\ntitle: ${title}\ncompleted: false\nhidden: false\nfavorite: false\ncreated: ${STAMP}\nupdated: ${STAMP}`;
      putFromOtherDevice(rel, `---\n${front}\n---\n\n${body}`);
      return rel;
    },
  };
}

/** The memo titles the program's database holds, of those asked for. */
async function titlesHeld(...uids: string[]): Promise<string[]> {
  const rows = await selectValue<{ title: string }>(
    app.page,
    `SELECT title FROM project_items WHERE uid IN (${uids.map(() => '?').join(', ')}) ORDER BY title`,
    uids,
  );
  return rows.map((row) => row.title);
}

const cursor = async () => Number((await setting(app.page, 'sync_cursor')) ?? 0);
const requestsSince = (from: number, pattern: RegExp) => server.requests.slice(from).filter((r) => pattern.test(r.path)).length;
/** Clicks "지금 동기화" once it can be clicked (not while a sync runs). */
async function syncNow(): Promise<void> {
  const button = await app.page.waitForSelector('::-p-xpath(//button[.="지금 동기화" and not(@disabled)])');
  await button!.click();
}

/** The panel's channel (the status line's second part) and error, as one sample. */
const panel = async () => ({ channel: (await shown(app.page, STATUS))?.split(' · ')[1], error: await shown(app.page, ERROR) });

// --- tests ---------------------------------------------------------------------------

describe('a server whose answers do not add up', () => {
  test('a history that goes back (a server restored from a backup) brings what was stored after it', async () => {
    const folder = otherFolder('복원', 'b0b0b0b0b0b0b0b0');
    folder.memo('백업 전', 'b1b1b1b1b1b1b1b1');
    await expect.poll(() => titlesHeld('b1b1b1b1b1b1b1b1'), { timeout: 30_000 }).toEqual(['백업 전']);
    const backup = server.backup(other.accountId);
    folder.memo('백업 뒤 하나', 'b2b2b2b2b2b2b2b2');
    folder.memo('백업 뒤 둘', 'b3b3b3b3b3b3b3b3');
    await expect.poll(() => titlesHeld('b2b2b2b2b2b2b2b2', 'b3b3b3b3b3b3b3b3'), { timeout: 30_000 }).toHaveLength(2);
    await expect.poll(cursor, { timeout: 10_000 }).toBe(server.currentSeq(other.accountId));

    // The server is restored and restarts; another device stores a memo,
    // whose seq the restored history gives again: below this program's cursor.
    server.restore(other.accountId, backup);
    folder.memo('복원 뒤', 'b4b4b4b4b4b4b4b4');
    expect(server.currentSeq(other.accountId)).toBeLessThan(await cursor());
    server.dropStreams();
    await expect.poll(() => titlesHeld('b4b4b4b4b4b4b4b4'), { timeout: 30_000 }).toEqual(['복원 뒤']);
    expect(await cursor()).toBe(server.currentSeq(other.accountId));
    // and the next change, announced beyond the new cursor, comes as usual
    folder.memo('그 다음', 'b5b5b5b5b5b5b5b5');
    await expect.poll(() => titlesHeld('b5b5b5b5b5b5b5b5'), { timeout: 30_000 }).toEqual(['그 다음']);
    expect(consoleLines.filter((line) => line.includes('처음부터 다시 받습니다'))).toHaveLength(1);
  });

  test('a change list whose seq is no number is refused: the cursor stays and the next pull brings the change', async () => {
    await openSyncTab(app.page);
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
    const before = await cursor();
    server.fault({ path: /\/changes\//, status: 200, body: JSON.stringify({ seq: String(before + 5), changes: [] }), times: 1 });
    const folder = otherFolder('숫자 아닌 seq', 'c0c0c0c0c0c0c0c0');
    await waitForText(app.page, ERROR, UNREADABLE);
    expect(await cursor()).toBe(before);
    expect(await titlesHeld('c1c1c1c1c1c1c1c1')).toEqual([]);

    folder.memo('다음 변경', 'c1c1c1c1c1c1c1c1');
    await expect.poll(() => titlesHeld('c1c1c1c1c1c1c1c1'), { timeout: 30_000 }).toEqual(['다음 변경']);
    expect(await cursor()).toBe(server.currentSeq(other.accountId));
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
    expect(await shown(app.page, ERROR)).toBeNull();
  });
});

describe('failures in the panel', () => {
  test.each([
    ['a server error', { status: 500 }, '동기화 서버에서 오류가 발생했습니다 (HTTP 500).', 'sync changes HTTP 500'],
    ["a proxy's error page", { status: 502, body: '<html><body>Bad Gateway</body></html>' }, '동기화 서버에서 오류가 발생했습니다 (HTTP 502).', 'sync changes HTTP 502'],
    ['a page where the change list should be', { status: 200, body: '<html><body>로그인</body></html>' }, UNREADABLE, 'sync changes: not JSON'],
    ['an empty answer', { status: 200, body: '' }, UNREADABLE, 'sync changes: not JSON'],
    ['a connection cut before the answer', { cut: 'before-head' }, UNREACHABLE, 'error sending request for url (http'],
    ['a connection cut inside the answer', { cut: 'mid-body' }, UNREACHABLE, 'error sending request for url (http'],
  ] as [string, Fault, string, string][])('%s reads as one Korean text until a request succeeds; the detail goes to the console', async (_, fault, text, detail) => {
    await openSyncTab(app.page);
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
    const logged = consoleLines.length;
    // Until cleared: the shell's HTTP client sends a GET again once when its connection is cut before the answer.
    server.fault({ path: /\/changes\//, ...fault });
    try {
      await syncNow();
      await waitForText(app.page, ERROR, text);
      const section = await app.page.$eval('.sync-section', (element) => element.textContent ?? '');
      expect(section).toContain(`${ID} · 오프라인`);
      expect(section).not.toContain(other.accountId);
      expect(section).not.toContain('http');
    } finally {
      server.clearFaults();
    }
    await expect.poll(() => consoleLines.slice(logged).some((line) => line.startsWith('[sync] 동기화 실패:') && line.includes(detail))).toBe(true);

    await syncNow();
    await app.page.waitForFunction((selector) => !document.querySelector(selector), { timeout: 30_000 }, ERROR);
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
  });
});

describe('a server that goes away', () => {
  test('while it is away the panel says so all along; a memo edited meanwhile goes as soon as it is back', async () => {
    const folder = otherFolder('오프라인 시험', 'd0d0d0d0d0d0d0d0');
    const rel = folder.memo('오프라인 메모', 'd1d1d1d1d1d1d1d1', '처음 내용');
    await expect.poll(() => titlesHeld('d1d1d1d1d1d1d1d1'), { timeout: 30_000 }).toEqual(['오프라인 메모']);
    await openSyncTab(app.page);
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);

    const fileId = nodeFileId(other.pathKeyRaw, rel);
    const uploadedText = () => {
      const stored = server.files(other.accountId).get(fileId)!;
      return nodeOpenEnvelope(other.encKeyRaw, fileId, stored.blob).body.toString('utf8');
    };
    const samples: Awaited<ReturnType<typeof panel>>[] = [];
    const sample = async () => {
      for (let i = 0; i < 15; i++) {
        samples.push(await panel());
        await new Promise((wait) => setTimeout(wait, 200));
      }
    };
    await server.goDown();
    try {
      await waitForText(app.page, ERROR, UNREACHABLE, 15_000);
      await sample();
      const logged = consoleLines.length;
      await appendInCardEditor(app.page, '오프라인 시험', ' 오프라인에서 덧붙임');
      // The editor's close pushes at once; with no server the upload fails and is owed.
      const uploadFailed = () => consoleLines.slice(logged).some((line) => line.startsWith('[sync] 동기화 실패:') && line.includes(`/files/${fileId}`));
      await expect.poll(uploadFailed, { timeout: 15_000 }).toBe(true);
      await openSyncTab(app.page);
      await sample();
      expect(uploadedText()).not.toContain('오프라인에서 덧붙임');
    } finally {
      await server.comeBack();
    }
    const back = Date.now();
    expect(samples).toEqual(samples.map(() => ({ channel: '오프라인', error: UNREACHABLE })));
    // at the stream's next opening (after a back-off of 16 s here, 60 s at most), not at the full push every 300 s
    await expect.poll(uploadedText, { timeout: 70_000 }).toContain('처음 내용 오프라인에서 덧붙임');
    expect(Date.now() - back).toBeLessThan(65_000);
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
    expect(await shown(app.page, ERROR)).toBeNull();
  }, 180_000);
});

describe('a proxy that does not stream', () => {
  test('an event stream that answers and ends at once is opened a few times, not dozens a second', async () => {
    // Runs last: the back-off it leaves is long. The stream reopened after
    // the outage is given the 10 s after which the back-off starts over.
    await openSyncTab(app.page);
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
    await new Promise((wait) => setTimeout(wait, STREAM_SETTLED_MS));
    server.fault({ path: /\/events$/, status: 200, body: '' });
    const from = server.requests.length;
    server.dropStreams();
    await new Promise((wait) => setTimeout(wait, 20_000));
    // reopened after 1 s (the dropped stream had lived long), then after 2, 4 and 8 s: at 1, 3, 7 and 15 s
    const openings = requestsSince(from, /\/events$/);
    expect(openings).toBeGreaterThanOrEqual(3);
    expect(openings).toBeLessThanOrEqual(5);
    expect(requestsSince(from, /\/changes\//)).toBeLessThanOrEqual(openings + 1); // a pull for each opening, a second apart at least
    await waitForText(app.page, STATUS, `${ID} · 주기 확인 중`);
    expect(await shown(app.page, ERROR)).toBeNull();
    server.clearFaults();
  });
});
