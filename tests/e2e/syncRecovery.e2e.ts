// Sync in the real program when its server misbehaves: a history that goes
// back (restored from a backup, also while the program is away and others
// push past its cursor), a change list whose seq is no number, the failures
// the panel puts in words (one Korean text per kind, no address), an upload
// the server refuses, an outage with an edit made meanwhile, and a proxy
// that ends every event stream at once. One program, connected in the
// settings tab; "another device" is this test, sealing memo files with
// Node's crypto into the fake server. The tests run in order on the one
// program.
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

/** Seals a vault file as another device of the account would and stores it on the server (null: a deletion); answers its seq. */
function putFromOtherDevice(rel: string, text: string | null): number {
  const fileId = nodeFileId(other.pathKeyRaw, rel);
  if (text === null) return server.put(other.accountId, other.authKey, fileId, null, Date.now());
  const plaintext = nodeEnvelopePlaintext(JSON.stringify({ v: 1, rel }), Buffer.from(text, 'utf8'));
  return server.put(other.accountId, other.authKey, fileId, nodeSealPlaintext(other.encKeyRaw, fileId, plaintext, randomBytes(12)), Date.now());
}

/** A folder of the other device's; `memo` puts one memo into it, `remove` deletes one as the page does (tombstone, then the file). */
function otherFolder(name: string, uid: string) {
  const dir = `notes/${folderDirName(name, uid)}`;
  putFromOtherDevice(`${dir}/_folder.md`, `---\nid: "${uid}"\ntitle: ${name}\nstatus: active\ncreated: ${STAMP}\nupdated: ${STAMP}\n---\n`);
  return {
    memo(title: string, memoUid: string, body = `${title}의 본문`, updated = STAMP): string {
      const rel = `${dir}/${itemFileName(title, memoUid)}`;
      const front = `id: "${memoUid}"\nkind: memo\ntitle: ${title}\ncompleted: false\nhidden: false\nfavorite: false\ncreated: ${STAMP}\nupdated: ${updated}`;
      putFromOtherDevice(rel, `---\n${front}\n---\n\n${body}`);
      return rel;
    },
    remove(title: string, memoUid: string): string {
      const tombstone = `.corviknote/tombstones/${memoUid}.json`;
      putFromOtherDevice(tombstone, JSON.stringify({ type: 'item', deleted_at: new Date().toISOString() }));
      putFromOtherDevice(`${dir}/${itemFileName(title, memoUid)}`, null);
      return tombstone;
    },
  };
}

/** What the server holds for a path, as a device that joins now would get it: its text, or null when absent or deleted. */
function onServer(rel: string): string | null {
  const fileId = nodeFileId(other.pathKeyRaw, rel);
  const stored = server.files(other.accountId).get(fileId);
  return stored && !stored.deleted ? nodeOpenEnvelope(other.encKeyRaw, fileId, stored.blob).body.toString('utf8') : null;
}

/** The memo bodies the program's database holds, by uid. */
async function bodiesHeld(...uids: string[]): Promise<Record<string, string>> {
  const rows = await selectValue<{ uid: string; content: string }>(
    app.page,
    `SELECT uid, content FROM project_items WHERE uid IN (${uids.map(() => '?').join(', ')})`,
    uids,
  );
  return Object.fromEntries(rows.map((row) => [row.uid, row.content]));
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
    await expect.poll(cursor, { timeout: 10_000 }).toBe(server.currentSeq(other.accountId));
    // and the next change, announced beyond the new cursor, comes as usual
    folder.memo('그 다음', 'b5b5b5b5b5b5b5b5');
    await expect.poll(() => titlesHeld('b5b5b5b5b5b5b5b5'), { timeout: 30_000 }).toEqual(['그 다음']);
    expect(consoleLines.filter((line) => line.includes('처음부터 다시 받습니다'))).toHaveLength(1);
  });

  test('a server restored from an older backup gets back what it lost: a memo made after the backup, an edit, a deletion', async () => {
    const folder = otherFolder('백업 복구', 'e0e0e0e0e0e0e0e0');
    const edited = folder.memo('고칠 메모', 'e1e1e1e1e1e1e1e1', '백업 전 내용');
    const doomed = folder.memo('지울 메모', 'e2e2e2e2e2e2e2e2', '지워질 내용');
    await expect.poll(() => titlesHeld('e1e1e1e1e1e1e1e1', 'e2e2e2e2e2e2e2e2'), { timeout: 30_000 }).toHaveLength(2);
    const backup = server.backup(other.accountId);

    const later = '"2026-06-02T09:00:00.000+09:00"';
    const made = folder.memo('백업 뒤 메모', 'e3e3e3e3e3e3e3e3', '백업 뒤에 만든 내용', later);
    folder.memo('고칠 메모', 'e1e1e1e1e1e1e1e1', '백업 뒤에 고친 내용', later);
    const tombstone = folder.remove('지울 메모', 'e2e2e2e2e2e2e2e2');
    const after = { e1e1e1e1e1e1e1e1: '백업 뒤에 고친 내용', e3e3e3e3e3e3e3e3: '백업 뒤에 만든 내용' };
    await expect.poll(() => bodiesHeld('e1e1e1e1e1e1e1e1', 'e2e2e2e2e2e2e2e2', 'e3e3e3e3e3e3e3e3'), { timeout: 30_000 }).toEqual(after);
    await expect.poll(cursor, { timeout: 10_000 }).toBe(server.currentSeq(other.accountId));
    const tombstoneText = onServer(tombstone);

    server.restore(other.accountId, backup);
    expect([onServer(made), onServer(edited)?.endsWith('백업 전 내용'), onServer(doomed)?.endsWith('지워질 내용'), onServer(tombstone)]).toEqual([
      null,
      true,
      true,
      null,
    ]);
    await openSyncTab(app.page);
    await syncNow();

    // What a device that joins now gets from the server: the program's versions, the deletion kept.
    const cases: [string, string, (text: string | null) => boolean][] = [
      ['a memo made after the backup', made, (text) => !!text?.endsWith('백업 뒤에 만든 내용')],
      ["another device's edit", edited, (text) => !!text?.endsWith('백업 뒤에 고친 내용')],
      ['a deleted memo', doomed, (text) => text === null],
      ["the deletion's tombstone", tombstone, (text) => text === tombstoneText],
    ];
    for (const [what, rel, holds] of cases) await expect.poll(() => [what, holds(onServer(rel))], { timeout: 30_000 }).toEqual([what, true]);
    // The program kept them all: the old version of the deleted memo did not
    // come back. A memo stored now arrives after whatever that pull wrote.
    folder.memo('표지', 'e4e4e4e4e4e4e4e4');
    await expect.poll(() => titlesHeld('e4e4e4e4e4e4e4e4'), { timeout: 30_000 }).toEqual(['표지']);
    expect(await bodiesHeld('e1e1e1e1e1e1e1e1', 'e2e2e2e2e2e2e2e2', 'e3e3e3e3e3e3e3e3')).toEqual(after);
    expect(consoleLines.some((line) => line.includes('서버가 잃은 파일'))).toBe(true);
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
  // A server that answers, even with an error, is not offline: the stream stays open.
  const ANSWERED = '실시간 연결됨';
  test.each([
    ['a server error', { status: 500 }, '동기화 서버에서 오류가 발생했습니다 (HTTP 500).', ANSWERED, 'sync changes HTTP 500'],
    ["a proxy's error page", { status: 502, body: '<html><body>Bad Gateway</body></html>' }, '동기화 서버에서 오류가 발생했습니다 (HTTP 502).', ANSWERED, 'sync changes HTTP 502'],
    ['a page where the change list should be', { status: 200, body: '<html><body>로그인</body></html>' }, UNREADABLE, ANSWERED, 'sync changes: not JSON'],
    ['an empty answer', { status: 200, body: '' }, UNREADABLE, ANSWERED, 'sync changes: not JSON'],
    ['a connection cut before the answer', { cut: 'before-head' }, UNREACHABLE, '오프라인', 'error sending request for url (http'],
    ['a connection cut inside the answer', { cut: 'mid-body' }, UNREACHABLE, '오프라인', 'error sending request for url (http'],
  ] as [string, Fault, string, string, string][])('%s reads as one Korean text until a request succeeds; the detail goes to the console', async (_, fault, text, channel, detail) => {
    await openSyncTab(app.page);
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
    const logged = consoleLines.length;
    // Until cleared: the shell's HTTP client sends a GET again once when its connection is cut before the answer.
    server.fault({ path: /\/changes\//, ...fault });
    try {
      await syncNow();
      await waitForText(app.page, ERROR, text);
      const section = await app.page.$eval('.sync-section', (element) => element.textContent ?? '');
      expect(section).toContain(`${ID} · ${channel}`);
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

describe('an upload the server refuses', () => {
  test('an upload refused with 500: the panel shows the error and the count until a retry sends it, not the full push 300 s later', async () => {
    const folder = otherFolder('업로드 오류', 'f0f0f0f0f0f0f0f0');
    const rel = folder.memo('올릴 메모', 'f1f1f1f1f1f1f1f1', '처음 내용');
    await expect.poll(() => titlesHeld('f1f1f1f1f1f1f1f1'), { timeout: 30_000 }).toEqual(['올릴 메모']);
    // Refused until cleared, so the panel can be read while the edit waits; the retries back off.
    server.fault({ method: 'PUT', path: /\/files\//, status: 500 });
    try {
      await appendInCardEditor(app.page, '업로드 오류', ' 덧붙임');
      await expect.poll(() => server.requests.some((r) => r.method === 'PUT' && r.status === 500), { timeout: 15_000 }).toBe(true);
      await openSyncTab(app.page);
      await app.page.waitForFunction(
        (selector, prefix) => /\(남은 [1-9]\d*건\)$/.test(document.querySelector(selector)?.textContent ?? '') && document.querySelector(selector)!.textContent!.startsWith(prefix),
        { timeout: 15_000 },
        STATUS,
        `${ID} · 실시간 연결됨`,
      );
      await waitForText(app.page, ERROR, '동기화 서버에서 오류가 발생했습니다 (HTTP 500).');
      expect(onServer(rel)).not.toContain('덧붙임');
    } finally {
      server.clearFaults();
    }
    // the next retry, at most a minute after the last refusal
    await expect.poll(() => onServer(rel), { timeout: 70_000 }).toContain('처음 내용 덧붙임');
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
    expect(await shown(app.page, ERROR)).toBeNull();
  }, 120_000);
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
    const editedSamples: Awaited<ReturnType<typeof panel>>[] = [];
    const sample = async (into: Awaited<ReturnType<typeof panel>>[]) => {
      for (let i = 0; i < 15; i++) {
        into.push(await panel());
        await new Promise((wait) => setTimeout(wait, 200));
      }
    };
    await server.goDown();
    try {
      await waitForText(app.page, ERROR, UNREACHABLE, 15_000);
      await sample(samples);
      const logged = consoleLines.length;
      await appendInCardEditor(app.page, '오프라인 시험', ' 오프라인에서 덧붙임');
      // The editor's close pushes at once; with no server the upload fails and is owed.
      const uploadFailed = () => consoleLines.slice(logged).some((line) => line.startsWith('[sync] 동기화 실패:') && line.includes(`/files/${fileId}`));
      await expect.poll(uploadFailed, { timeout: 15_000 }).toBe(true);
      await openSyncTab(app.page);
      await sample(editedSamples);
      expect(uploadedText()).not.toContain('오프라인에서 덧붙임');
    } finally {
      await server.comeBack();
    }
    const back = Date.now();
    expect(samples).toEqual(samples.map(() => ({ channel: '오프라인', error: UNREACHABLE })));
    // the unsent edit is counted until it goes
    expect(editedSamples).toEqual(editedSamples.map(() => ({ channel: '오프라인 (남은 1건)', error: UNREACHABLE })));
    // at the stream's next opening (after a back-off of 16 s here, 60 s at most), not at the full push every 300 s
    await expect.poll(uploadedText, { timeout: 70_000 }).toContain('처음 내용 오프라인에서 덧붙임');
    expect(Date.now() - back).toBeLessThan(65_000);
    await waitForText(app.page, STATUS, `${ID} · 실시간 연결됨`);
    expect(await shown(app.page, ERROR)).toBeNull();
  }, 180_000);
});

describe('a restore hidden by others', () => {
  test('restored while the program was away and pushed past its cursor by others: a memo stored right after the restore arrives at its start', async () => {
    const folder = otherFolder('자리 비움', 'a0a0a0a0a0a0a0a0');
    folder.memo('떠나기 전', 'a1a1a1a1a1a1a1a1');
    await expect.poll(() => titlesHeld('a1a1a1a1a1a1a1a1'), { timeout: 30_000 }).toEqual(['떠나기 전']);
    const backup = server.backup(other.accountId);
    folder.memo('백업 뒤', 'a2a2a2a2a2a2a2a2');
    await expect.poll(() => titlesHeld('a2a2a2a2a2a2a2a2'), { timeout: 30_000 }).toEqual(['백업 뒤']);
    await expect.poll(cursor, { timeout: 10_000 }).toBe(server.currentSeq(other.accountId));
    const away = await cursor();
    const home = app.home;
    await app.stop();

    server.restore(other.accountId, backup);
    folder.memo('복원 직후', 'a3a3a3a3a3a3a3a3'); // a seq this program has passed already
    for (let i = 0; server.currentSeq(other.accountId) <= away; i++) folder.memo(`밀어내기 ${i}`, `a4a4a4a4a4a4a4${String(i).padStart(2, '0')}`);

    app = await launchApp({ home });
    app.page.on('console', recordConsole);
    await expect.poll(() => titlesHeld('a3a3a3a3a3a3a3a3', 'a2a2a2a2a2a2a2a2'), { timeout: 60_000 }).toEqual(['백업 뒤', '복원 직후']);
    // and what the server lost goes again
    await expect.poll(() => onServer(`notes/${folderDirName('자리 비움', 'a0a0a0a0a0a0a0a0')}/${itemFileName('백업 뒤', 'a2a2a2a2a2a2a2a2')}`), { timeout: 30_000 }).toContain('백업 뒤의 본문');
  }, 120_000);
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
