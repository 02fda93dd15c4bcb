// Sync as a user sets it up: two real programs (two homes, two vaults, two
// databases) connect to one fake sync server in the settings tab
// "데이터 동기화" with the same id and passkey, and a memo written on one
// arrives on the other.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { FakeSyncServer } from '../fakes/syncServer';
import { invokeInPage, launchApp, type RunningApp } from './harness';

const ID = '우리집 노트';
const PASSKEY = 'correct horse 배터리';

let server: FakeSyncServer;
let a: RunningApp;
let b: RunningApp;

beforeAll(async () => {
  server = await FakeSyncServer.start();
  [a, b] = await Promise.all([launchApp(), launchApp()]);
});

afterAll(async () => {
  await Promise.all([a?.stop({ removeHome: true }), b?.stop({ removeHome: true })]);
  await server?.stop();
});

function sql(page: Page, query: string, values: unknown[] = []) {
  const command = query.trimStart().toUpperCase().startsWith('SELECT') ? 'plugin:sql|select' : 'plugin:sql|execute';
  return invokeInPage(page, command, { db: 'sqlite:corvik-note.db', query, values });
}

async function setting(page: Page, key: string): Promise<string | undefined> {
  const answer = (await sql(page, 'SELECT value FROM app_settings WHERE key = ?', [key])) as { value: { value: string }[] };
  return answer.value[0]?.value;
}

async function openSyncTab(page: Page): Promise<void> {
  await page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  await page.click('.task-header-settings[title="설정"]');
  const tab = await page.waitForSelector('::-p-xpath(//nav[contains(@class,"task-settings-menu")]/button[.="데이터 동기화"])');
  await tab!.click();
  await page.waitForSelector('.sync-section input[type="password"]');
}

async function typeCredentials(page: Page, id: string, passkey: string): Promise<void> {
  await page.$eval('.sync-section input[type="text"]', (input) => ((input as HTMLInputElement).value = ''));
  await page.type('.sync-section input[type="text"]', id);
  await page.$eval('.sync-section input[type="password"]', (input) => ((input as HTMLInputElement).value = ''));
  await page.type('.sync-section input[type="password"]', passkey);
}

const shown = (page: Page, selector: string) => page.$eval(selector, (element) => element.textContent).catch(() => null);

function waitForText(page: Page, selector: string, text: string) {
  return page.waitForFunction((s, t) => document.querySelector(s)?.textContent === t, { timeout: 30_000 }, selector, text);
}

const vaultFile = (app: RunningApp, rel: string) => join(app.dataDir, 'vault', ...rel.split('/'));

test('two programs connect in the panel and a memo written on one arrives on the other', async () => {
  for (const app of [a, b]) await sql(app.page, "INSERT INTO app_settings (key, value) VALUES ('server_url', ?)", [server.url]);

  // The first device registers the new id.
  await openSyncTab(a.page);
  await typeCredentials(a.page, ID, PASSKEY);
  await a.page.click('::-p-xpath(//button[.="동기화 시작"])');
  await waitForText(a.page, '.sync-confirm-modal .web-access-title', '새 아이디 등록');
  expect(await shown(a.page, '.sync-confirm-text')).toBe(`${ID} 은(는) 등록되지 않은 아이디입니다.새로운 아이디로 등록하시겠습니까?`);
  await a.page.click('::-p-xpath(//button[.="등록"])');
  await waitForText(a.page, '.web-access-status', `${ID} · 실시간 연결됨`);
  expect(await a.page.$('.sync-section input[type="password"]')).toBeNull();

  // What is stored: the id and server in the clear, the keys only protected.
  expect(await setting(a.page, 'sync_enabled')).toBe('1');
  expect(await setting(a.page, 'sync_id')).toBe(ID);
  expect(await setting(a.page, 'sync_server_url')).toBe(server.url);
  const storedKeys = (await setting(a.page, 'sync_keys'))!;
  expect(storedKeys).not.toBe('');
  expect(() => JSON.parse(Buffer.from(storedKeys, 'base64').toString('utf8'))).toThrow();
  expect(storedKeys).not.toContain(PASSKEY);

  // The second device: a wrong passkey is refused, the right one joins without a registration.
  await openSyncTab(b.page);
  await typeCredentials(b.page, ID, 'wrong passkey');
  await b.page.click('::-p-xpath(//button[.="동기화 시작"])');
  await waitForText(b.page, '.web-access-error', '이미 사용 중인 아이디입니다 — 패스키가 일치하지 않습니다.');
  expect(await setting(b.page, 'sync_enabled')).toBeUndefined();
  await typeCredentials(b.page, ID, PASSKEY);
  await b.page.focus('.sync-section input[type="password"]');
  await b.page.keyboard.press('Enter');
  await waitForText(b.page, '.web-access-status', `${ID} · 실시간 연결됨`);
  expect(await b.page.$('.sync-confirm-overlay')).toBeNull();
  await expect.poll(() => server.openStreams(), { timeout: 20_000 }).toBe(2);

  // A memo reaches A's vault; "지금 동기화" sends it, and B's event stream brings it.
  const memo = 'notes/가족 여행.00112233aabbccdd/제주도 계획.0011223344556677.md';
  const text = '---\nid: 0011223344556677\ntype: memo\n---\n\n첫째 날: 성산일출봉';
  mkdirSync(dirname(vaultFile(a, memo)), { recursive: true });
  writeFileSync(vaultFile(a, memo), text);
  await a.page.click('::-p-xpath(//button[.="지금 동기화"])');
  await expect
    .poll(() => (existsSync(vaultFile(b, memo)) ? readFileSync(vaultFile(b, memo), 'utf8') : null), { timeout: 30_000 })
    .toBe(text);
  await waitForText(b.page, '.web-access-status', `${ID} · 실시간 연결됨`);
  expect(await shown(b.page, '.web-access-error')).toBeNull();
});
