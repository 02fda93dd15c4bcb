// Sync as a user sets it up: two real programs (two homes, two vaults, two
// databases) connect to one fake sync server in the settings tab
// "데이터 동기화" with the same id and passkey, and a folder and a memo made
// on one appear on the other, through each side's own boot-started vault
// layer and sync engine.
import { afterAll, beforeAll, expect, test } from 'vitest';
import { FakeSyncServer } from '../fakes/syncServer';
import { launchApp, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';
import { appendInCardEditor, openSyncTab, selectValue, setting, shown, sql, typeCredentials, waitForText } from './syncPanelSteps';

type DataModule = typeof import('../../page/data/dataApi');
declare global {
  interface Window {
    nilkData: DataModule;
  }
}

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

test('two programs connect in the panel and a memo made on one arrives on the other', async () => {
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

  // On A the user makes a folder in the sidebar; a memo goes into it through
  // the data API (the page's own export writes both into A's vault), and
  // "지금 동기화" sends them at once.
  await a.page.type('.task-project-add input', '가족 여행');
  await a.page.keyboard.press('Enter');
  await a.page.waitForFunction(() => [...document.querySelectorAll('.task-project-name')].some((name) => name.textContent === '가족 여행'));
  await loadPageModule(a.page, 'page/data/dataApi.ts', 'nilkData');
  await a.page.evaluate(async () => {
    const { projects } = await window.nilkData.dataApi.getProjects();
    const folder = projects.find((project) => project.name === '가족 여행')!;
    await window.nilkData.dataApi.createProjectItem(folder.id, { kind: 'memo', title: '제주도 계획', content: '첫째 날: 성산일출봉' });
  });
  await openSyncTab(a.page);
  await a.page.click('::-p-xpath(//button[.="지금 동기화"])');

  // B's event stream brings them; its importer puts them into its database,
  // and its sidebar shows the folder.
  await b.page.waitForFunction(() => [...document.querySelectorAll('.task-project-name')].some((name) => name.textContent === '가족 여행'), {
    timeout: 30_000,
  });
  const query = `SELECT i.title, i.content, i.uid FROM project_items i JOIN projects p ON p.id = i.project_id WHERE p.name = '가족 여행'`;
  await expect.poll(() => selectValue(b.page, query), { timeout: 30_000 }).toEqual(await selectValue(a.page, query));
  expect(await selectValue(b.page, query)).toMatchObject([{ title: '제주도 계획', content: '첫째 날: 성산일출봉' }]);
  await waitForText(b.page, '.web-access-status', `${ID} · 실시간 연결됨`);
  expect(await shown(b.page, '.web-access-error')).toBeNull();
});

test('started again, a connected program syncs from its stored keys without being asked', async () => {
  // Runs after the test above, which left both programs connected.
  const home = b.home;
  await b.stop();
  await expect.poll(() => server.openStreams(), { timeout: 20_000 }).toBe(1);
  b = await launchApp({ home });
  await expect.poll(() => server.openStreams(), { timeout: 30_000 }).toBe(2);
  await openSyncTab(b.page);
  await waitForText(b.page, '.web-access-status', `${ID} · 실시간 연결됨`);
  expect(await shown(b.page, '.sync-section b')).toBe(ID);
});

test('closing a card editor sends its change at once instead of after the 30 s push delay', async () => {
  // Runs after the tests above, which left both programs connected with the memo "제주도 계획".
  await appendInCardEditor(a.page, '가족 여행', ' / 둘째 날: 한라산');
  const closedAt = Date.now();

  const query = `SELECT i.content FROM project_items i JOIN projects p ON p.id = i.project_id WHERE p.name = '가족 여행'`;
  await expect.poll(() => selectValue(b.page, query), { timeout: 30_000 }).toEqual([{ content: '첫째 날: 성산일출봉 / 둘째 날: 한라산' }]);
  const upload = server.requests.find((request) => request.method === 'PUT' && request.at >= closedAt);
  expect(upload).toBeDefined();
  // Without the flush the change would wait for the push delay of 30 s after the last vault change.
  expect(upload!.at - closedAt).toBeLessThan(20_000);
});

test('when the server refuses the stored keys, the panel says what to do and "지금 동기화" is off', async () => {
  // Runs last: the refusal stops sync on both programs.
  await openSyncTab(b.page);
  await waitForText(b.page, '.web-access-status', `${ID} · 실시간 연결됨`);
  server.fault({ status: 401 });
  await b.page.click('::-p-xpath(//button[.="지금 동기화"])');
  await waitForText(b.page, '.web-access-error', '아이디는 있으나 패스키가 일치하지 않습니다');
  await waitForText(b.page, '.web-access-status', `${ID} · 오프라인`);
  await b.page.waitForSelector('::-p-xpath(//p[.="연결 해제 후 올바른 패스키로 다시 연결해주세요."])');
  expect(await b.page.$eval('::-p-xpath(//button[.="지금 동기화"])', (button) => (button as HTMLButtonElement).disabled)).toBe(true);
  server.clearFaults();
});
