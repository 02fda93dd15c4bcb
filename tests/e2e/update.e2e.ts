// The updater end to end: a copy of the program in a temporary install folder
// (never the build's own executable) checks the fake update server, gives up
// on a server that stays silent, refuses a package signed by another key,
// installs a signed package (a copy of the program whose compiled-in version
// reads 1.4.6) from the update tab on this Linux program while reporting
// progress, and restarts into it; quitting while a check or a download waits
// ends the program. The key pairs are made here with minisign;
// the test build takes the public key from NILK_TEST_UPDATER_PUBKEY and a
// short idle limit from NILK_TEST_UPDATER_IDLE_MS.
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { FakeUpdateServer } from '../fakes/updateServer';
import { invokeInPage, launchApp, programPath, type RunningApp } from './harness';

const IDLE_MS = 2000;
const VERSION_FIELD = (version: string) => Buffer.from(`"version": "${version}"`);

let work: string;
let installed: string;
let server: FakeUpdateServer;
let app: RunningApp | undefined;
let original: Buffer;
let newer: Buffer;
let goodSignature: string;
let otherSignature: string;
let publicKey: string;

/** A key pair in `dir`: answers the public-key file, base64. */
function makeKeys(dir: string): string {
  mkdirSync(dir, { recursive: true });
  run(['-G', '-W', '-p', join(dir, 'key.pub'), '-s', join(dir, 'key.sec')]);
  return readFileSync(join(dir, 'key.pub')).toString('base64');
}

/** The signature file of `file` made with the key in `dir`, base64. */
function sign(dir: string, file: string): string {
  run(['-S', '-s', join(dir, 'key.sec'), '-m', file, '-x', join(dir, 'package.minisig'), '-t', 'nilk-note 1.4.6']);
  return readFileSync(join(dir, 'package.minisig')).toString('base64');
}

function run(args: string[]): void {
  const result = spawnSync('minisign', args, { input: '', timeout: 30_000 });
  if (result.status !== 0) throw new Error(`minisign ${args.join(' ')} failed: ${result.stderr}`);
}

/** The program with the compiled-in configuration's version changed (same length, one occurrence). */
function withVersion(program: Buffer, from: string, to: string): Buffer {
  const field = VERSION_FIELD(from);
  const at = program.indexOf(field);
  if (at < 0 || program.indexOf(field, at + 1) >= 0) throw new Error(`expected exactly one ${field} in the program`);
  const copy = Buffer.from(program);
  VERSION_FIELD(to).copy(copy, at);
  return copy;
}

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'nilk-update-'));
  mkdirSync(join(work, 'install'));
  installed = join(work, 'install/nilk-note');
  copyFileSync(programPath, installed);
  chmodSync(installed, 0o755);
  original = readFileSync(installed);
  newer = withVersion(original, '1.4.5', '1.4.6');
  writeFileSync(join(work, 'package'), newer);
  publicKey = makeKeys(join(work, 'keys'));
  makeKeys(join(work, 'other'));
  goodSignature = sign(join(work, 'keys'), join(work, 'package'));
  otherSignature = sign(join(work, 'other'), join(work, 'package'));
  server = await FakeUpdateServer.start();
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await server?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const shown = (page: Page, selector: string) => page.$eval(selector, (element) => element.textContent).catch(() => null);

function waitForText(page: Page, selector: string, text: string) {
  return page.waitForFunction((s, t) => document.querySelector(s)?.textContent === t, { timeout: 60_000 }, selector, text);
}

async function openUpdateTab(page: Page): Promise<void> {
  await page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  if (!(await page.$('.task-settings-page'))) await page.click('.task-header-settings[title="설정"]');
  const tab = await page.waitForSelector('::-p-xpath(//nav[contains(@class,"task-settings-menu")]/button[.="업데이트"])');
  await tab!.click();
  await page.waitForSelector('.update-section .web-access-actions');
}

/** Starts keeping every "update:download-progress" payload in the page. */
async function recordProgress(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const events: unknown[] = [];
    (window as unknown as { progressEvents: unknown[] }).progressEvents = events;
    const handler = window.__NILK__!.registerCallback((message) => events.push(message.payload));
    await window.__NILK__!.invoke('plugin:event|listen', { event: 'update:download-progress', handler });
  });
}

async function takeProgress(page: Page): Promise<{ downloaded: number; total: number | null }[]> {
  return page.evaluate(() => (window as unknown as { progressEvents: unknown[] }).progressEvents.splice(0)) as never;
}

function expectRisingTo(events: { downloaded: number; total: number | null }[], size: number, total: number | null) {
  // The package is spread over more than a second, so at least one event comes before the last one.
  expect(events.length).toBeGreaterThanOrEqual(2);
  // At most one event per 200 ms over the ~1.5 s download, and the last one.
  expect(events.length).toBeLessThanOrEqual(10);
  // The chunks' events rise; the event sent when the install step returns repeats the count when the
  // last chunk came 200 ms after the event before it (seen on a busy machine).
  const chunks = events.slice(0, -1);
  for (let i = 1; i < chunks.length; i++) expect(chunks[i].downloaded).toBeGreaterThan(chunks[i - 1].downloaded);
  expect(chunks.at(-1)!.downloaded).toBeLessThanOrEqual(size);
  expect(events.at(-1)).toEqual({ downloaded: size, total });
  for (const event of events) expect(event.total).toBe(total);
}

/** Starts the installed copy with the test key and the fake server as the user's server address. */
async function launchInstalled(env: Record<string, string> = {}): Promise<RunningApp> {
  const running = await launchApp({ program: installed, env: { NILK_TEST_UPDATER_PUBKEY: publicKey, ...env } });
  await invokeInPage(running.page, 'plugin:sql|execute', {
    db: 'sqlite:corvik-note.db',
    query: "INSERT INTO app_settings (key, value) VALUES ('server_url', ?)",
    values: [server.url],
  });
  return running;
}

const installButton = '::-p-xpath(//button[.="업데이트 설치"])';
const checkButton = '::-p-xpath(//button[.="업데이트 확인"])';

// A check or a download that waits for the server ends when the program
// quits; the native updater tests cover the same in each of its states.
describe('quitting while the updater waits for the server', () => {
  const cases = [
    {
      state: 'a check from the update tab waits for an answer',
      path: '/api/updater/latest',
      start: async (page: Page) => {
        server.setRelease({ kind: 'silent' });
        await openUpdateTab(page);
        await page.click(checkButton);
        await page.waitForSelector('::-p-xpath(//button[.="확인 중..."])');
      },
    },
    {
      state: 'the package arrives slowly',
      path: '/package',
      start: async (page: Page) => {
        server.offer('1.4.6', goodSignature);
        server.setPackage(newer, { withLength: true, pieces: 20, spreadMs: 10_000 });
        await page.evaluate((base) => {
          window.__NILK__!.invoke('update_install', { base }).catch(() => undefined);
        }, server.url);
      },
    },
  ];

  test.each(cases)('ends the program when $state', async ({ path, start }) => {
    // The standard idle limit of 30 s: nothing but the quit ends the wait.
    const running = await launchInstalled();
    try {
      const asked = server.hits(path);
      await start(running.page);
      await expect.poll(() => server.hits(path), { timeout: 10_000 }).toBe(asked + 1);
    } finally {
      // SIGTERM; the harness kills the program 5 s later, which would show as no exit code.
      await running.stop({ removeHome: true });
    }
    expect(await running.exited).toBe(0);
    expect(readFileSync(installed).equals(original)).toBe(true);
    expect(readdirSync(join(work, 'install'))).toEqual(['nilk-note']);
  });
});

test('a silent server, a refused package, two installs with progress, and a restart into the new version', async () => {
  server.setPackage(newer, { withLength: true, pieces: 8, spreadMs: 1500 });
  app = await launchInstalled({ NILK_TEST_UPDATER_IDLE_MS: String(IDLE_MS) });
  const { page } = app;

  // A server that accepts and never answers: "확인 중..." ends at the idle limit with the check's failure text.
  await openUpdateTab(page);
  await waitForText(page, '.update-section .web-access-meta', '현재 버전: 1.4.5');
  server.setRelease({ kind: 'silent' });
  await page.click(checkButton);
  await page.waitForSelector('::-p-xpath(//button[.="확인 중..."])');
  await page.waitForSelector(checkButton, { timeout: 30_000 });
  expect(await shown(page, '.update-section .web-access-error')).toMatch(
    new RegExp(`^업데이트 확인 실패: error sending request for url \\(.*/api/updater/latest.*\\): nothing received for ${IDLE_MS} ms$`),
  );

  // The check, with this Linux program's real user agent: the offer, the hint and the install button.
  server.offer('1.4.6', otherSignature, { pub_date: '2025-03-01T09:05:00Z', notes: '새 기능' });
  await page.click(checkButton);
  await page.waitForSelector('.update-available');
  expect(await shown(page, '.update-available > div')).toBe('새 버전 1.4.6 이 있습니다. (2025-03-01)');
  expect(await shown(page, '.update-available > div:last-child')).toBe('업데이트를 누르면 다운로드 후 자동으로 설치됩니다.');
  expect(await page.$('.web-access-warn')).toBeNull();
  expect(server.requests.find((r) => r.path === '/api/updater/latest')?.query).toEqual({ target: 'linux', arch: 'x86_64' });

  // Signed by another key: refused after the download, the program untouched.
  await (await page.waitForSelector(installButton))!.click();
  await page.waitForSelector('.update-section .web-access-error');
  expect(await shown(page, '.update-section .web-access-error')).toMatch(/^업데이트 설치 실패: the package was signed with another key/);
  expect(await page.$(installButton)).toBeNull();
  expect(readFileSync(installed).equals(original)).toBe(true);

  // Without a size: events carry total null.
  await recordProgress(page);
  server.offer('1.4.6', goodSignature, { pub_date: '2025-03-01T09:05:00Z' });
  server.setPackage(newer, { withLength: false, pieces: 8, spreadMs: 1500 });
  expect(await invokeInPage(page, 'update_install', { base: server.url })).toMatchObject({ ok: true, value: null });
  expectRisingTo(await takeProgress(page), newer.length, null);
  expect(readFileSync(installed).equals(newer)).toBe(true);

  // Through the panel: progress, done, restart.
  writeFileSync(installed, original);
  server.setPackage(newer, { withLength: true, pieces: 8, spreadMs: 1500 });
  await page.click(checkButton);
  await (await page.waitForSelector(installButton))!.click();
  await page.waitForSelector('.update-progress-fill');
  await waitForText(page, '.update-section .web-access-status', '업데이트 설치 완료 — 재시작하면 새 버전이 적용됩니다.');
  expectRisingTo(await takeProgress(page), newer.length, newer.length);
  expect(readFileSync(installed).equals(newer)).toBe(true);

  // The program may be gone before the click's last CDP answer arrives.
  await page.click('::-p-xpath(//button[.="지금 재시작"])').catch((error: Error) => {
    if (!/Target closed/.test(error.message)) throw error;
  });
  app = await app.afterRestart();
  expect(await invokeInPage(app.page, 'plugin:app|version')).toMatchObject({ ok: true, value: '1.4.6' });
  await openUpdateTab(app.page);
  await waitForText(app.page, '.update-section .web-access-meta', '현재 버전: 1.4.6');
  server.setRelease({ kind: 'none' });
  await app.page.click(checkButton);
  await waitForText(app.page, '.update-section .web-access-status', '✓ 최신 버전을 사용 중입니다.');
});
