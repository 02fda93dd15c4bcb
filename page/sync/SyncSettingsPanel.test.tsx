// @vitest-environment jsdom
// The sync settings panel with the real settings store (SQLite behind a fake
// shell), the real engine over an empty vault, and the fake sync server.
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeSyncServer } from '../../tests/fakes/syncServer';
import { TEST_PROTECTION_PREFIX } from '../../tests/support/fakeShell';
import { useFsVault } from '../../tests/support/fsVault';
import { useSqlFacility } from '../../tests/support/sqlFacility';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);

import { loadSettings, saveSettings } from '../data/settings';
import { fetchChanges } from './client';
import { startSync, stopSync, subscribeSyncStatus } from './index';
import { utf8 } from '../text/bytes';
import { sealEnvelope } from './envelope';
import { decodeSyncKeys, deriveSyncKeys, encodeSyncKeys, fileIdFor, type SyncKeys } from './keys';
import { formatClock, SyncSettingsPanel } from './SyncSettingsPanel';

const { shell, sql } = useSqlFacility();
const vault = useFsVault(shell);

let server: FakeSyncServer;
let root: Root | undefined;
let container: HTMLElement;
let takenKeys: SyncKeys;

beforeAll(async () => {
  takenKeys = await deriveSyncKeys('taken', 'right passkey');
});

beforeEach(async () => {
  server = await FakeSyncServer.start({ keepAliveMs: 0 });
  await saveSettings({ server_url: server.url });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(async () => {
  root?.unmount();
  root = undefined;
  container?.remove();
  await stopSync();
  await server.stop();
  vi.restoreAllMocks();
});

// --- helpers -------------------------------------------------------------------

async function mount(): Promise<void> {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  root.render(<SyncSettingsPanel />);
  // The form shows once the stored settings have arrived.
  await until(() => expect(container.querySelector('.sync-section input, .sync-section .web-access-status')).not.toBeNull());
}

function field(label: string): HTMLInputElement {
  const row = [...container.querySelectorAll('.task-settings-row')].find((r) => r.querySelector('span')?.textContent === label);
  return row!.querySelector('input')!;
}

function type(input: HTMLInputElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

function button(text: string): HTMLButtonElement | undefined {
  return [...container.querySelectorAll('button')].find((b) => b.textContent === text);
}

const text = (selector: string) => container.querySelector(selector)?.textContent ?? null;
const hint = () => [...container.querySelectorAll('.web-access-meta')].map((e) => e.textContent).find((t) => t?.includes('다시 연결'));
const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 10 });
const stateRows = () => sql.database().prepare('SELECT rel_path FROM sync_state').all();

async function startWith(id: string, passkey: string): Promise<void> {
  type(field('아이디'), id);
  type(field('패스키'), passkey);
  button('동기화 시작')!.click();
}

/** A stored connection, as a finished "동기화 시작" leaves it. */
async function storeConnection(id: string, keys: SyncKeys): Promise<void> {
  await fetchChanges({ baseUrl: server.url, keys }, 0); // the account exists
  await saveSettings({ sync_server_url: server.url, sync_id: id, sync_keys: await encodeSyncKeys(keys), sync_enabled: '1' });
}

// --- tests ---------------------------------------------------------------------

describe('starting', () => {
  test.each([
    ['an id of blanks', '   ', 'passkey', '아이디를 입력해주세요'],
    ['an empty passkey', 'someone', '', '패스키를 입력해주세요'],
  ])('%s is refused before any request', async (_, id, passkey, message) => {
    await mount();
    await startWith(id, passkey);
    await until(() => expect(text('.web-access-error')).toBe(message));
    expect(server.requests).toEqual([]);
  });

  test('without a server address', async () => {
    await saveSettings({ server_url: '' });
    await mount();
    await startWith('someone', 'pk');
    await until(() => expect(text('.web-access-error')).toBe('서버 설정에서 서버 주소를 입력하세요'));
  });

  test('with a server that is not healthy', async () => {
    server.fault({ path: /health/, status: 503 });
    await mount();
    await startWith('someone', 'pk');
    await until(() => expect(text('.web-access-error')).toBe('동기화 서버에 연결할 수 없습니다. 잠시 후 다시 시도해주세요.'));
    expect(server.requests.map((r) => r.path)).toEqual(['/sync/v1/health']);
  });

  test.each([
    ['the existence check answers 500', { path: /exists/, status: 500 }, '동기화 서버에서 오류가 발생했습니다 (HTTP 500).'],
    ['the existence check answers a page', { path: /exists/, status: 200, body: '<html>proxy</html>' }, '동기화 서버의 응답을 읽을 수 없습니다.'],
    ['the first change list is cut off', { path: /changes/, cut: 'before-head' as const }, '동기화 서버에 연결할 수 없거나 연결이 끊어졌습니다.'],
  ])('when %s, the panel says so in Korean without the address', async (_, fault, message) => {
    await fetchChanges({ baseUrl: server.url, keys: takenKeys }, 0);
    server.fault(fault);
    await mount();
    await startWith('taken', 'right passkey');
    await until(() => expect(text('.web-access-error')).toBe(message));
    expect((await loadSettings()).sync_enabled).toBe('');
  });

  test('a wrong passkey for a taken id shows the passkey error and stores nothing', async () => {
    await fetchChanges({ baseUrl: server.url, keys: takenKeys }, 0);
    await mount();
    await startWith('taken', 'wrong passkey');
    await until(() => expect(text('.web-access-error')).toBe('이미 사용 중인 아이디입니다 — 패스키가 일치하지 않습니다.'));
    expect(await loadSettings()).toMatchObject({ sync_keys: '', sync_enabled: '', sync_id: '' });
    expect(button('동기화 시작')).toBeDefined();
  });
});

describe('registering a new id', () => {
  test('"취소" stores nothing; "등록" connects, stores the keys protected and starts sync', async () => {
    await mount();
    await startWith('  새 아이디 ', 'pk');
    await until(() => expect(text('.sync-confirm-text')).toBe('새 아이디 은(는) 등록되지 않은 아이디입니다.새로운 아이디로 등록하시겠습니까?'));
    expect(container.querySelector('.sync-confirm-text b')?.textContent).toBe('새 아이디');
    button('취소')!.click();
    await until(() => expect(container.querySelector('.sync-confirm-overlay')).toBeNull());
    expect((await loadSettings()).sync_enabled).toBe('');

    button('동기화 시작')!.click();
    await until(() => expect(button('등록')).toBeDefined());
    button('등록')!.click();
    await until(() => expect(text('.web-access-status')).toBe('새 아이디 · 실시간 연결됨'));
    const settings = await loadSettings();
    expect(settings).toMatchObject({ sync_id: '새 아이디', sync_server_url: server.url, sync_enabled: '1' });
    expect(settings.sync_keys.startsWith(TEST_PROTECTION_PREFIX)).toBe(true);
    expect((await decodeSyncKeys(settings.sync_keys))?.accountId).toBe((await deriveSyncKeys('새 아이디', 'pk')).accountId);
    expect(container.querySelector('input[type=password]')).toBeNull();
    expect(server.openStreams()).toBe(1);
  });

  test('a click outside the dialog cancels it', async () => {
    await mount();
    await startWith('other', 'pk');
    await until(() => expect(container.querySelector('.sync-confirm-overlay')).not.toBeNull());
    container.querySelector('.sync-confirm-overlay')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await until(() => expect(container.querySelector('.sync-confirm-overlay')).toBeNull());
  });
});

describe('the agreement with the server', () => {
  test.each([
    ['the same id and server keeps it', 'taken', 1],
    ['another id empties it', 'someone else', 0],
  ])('connecting again with %s', async (_, storedId, rowsLeft) => {
    await fetchChanges({ baseUrl: server.url, keys: takenKeys }, 0);
    await saveSettings({ sync_id: storedId, sync_server_url: server.url, sync_enabled: '0' });
    sql.database().prepare("INSERT INTO sync_state (rel_path, file_id, last_synced_hash, remote_updated_ms, deleted) VALUES ('notes/kept.md', 'f', 'h', 1, 0)").run();
    await mount();
    type(field('아이디'), 'taken');
    type(field('패스키'), 'right passkey');
    field('패스키').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await until(() => expect(text('.web-access-status')).toContain('taken'));
    expect(stateRows()).toHaveLength(rowsLeft);
  });

  test('disconnecting keeps the id and server, forgets the keys and the agreement', async () => {
    await storeConnection('taken', takenKeys);
    sql.database().prepare("INSERT INTO sync_state (rel_path, file_id, last_synced_hash, remote_updated_ms, deleted) VALUES ('notes/a.md', 'f', 'h', 1, 0)").run();
    await mount();
    await until(() => expect(button('연결 해제')).toBeDefined());
    button('연결 해제')!.click();
    await until(() => expect(field('아이디').value).toBe('taken'));
    expect(await loadSettings()).toMatchObject({ sync_id: 'taken', sync_server_url: server.url, sync_keys: '', sync_enabled: '0' });
    expect(stateRows()).toEqual([]);
  });
});

describe('the connected view', () => {
  test.each([
    [3 * 60_000, '이 컴퓨터의 시계가 서버와 3분 이상 차이납니다. 시계가 틀리면 최신 판정이 어긋날 수 있습니다.'],
    [-3 * 60_000, '이 컴퓨터의 시계가 서버와 3분 이상 차이납니다. 시계가 틀리면 최신 판정이 어긋날 수 있습니다.'],
    [119_000, null],
  ])('a server clock %i ms off shows %j', async (offset, warning) => {
    server.clockOffsetMs = offset;
    await storeConnection('taken', takenKeys);
    const fileId = await fileIdFor(takenKeys, 'notes/a.md');
    server.put(takenKeys.accountId, takenKeys.authKey, fileId, await sealEnvelope(takenKeys, fileId, 'notes/a.md', utf8('a')), 1);
    await mount();
    await startSync();
    await until(() => expect(text('.web-access-status')).toBe('taken · 실시간 연결됨'));
    const lastSync = () => [...container.querySelectorAll('.web-access-meta')].map((e) => e.textContent).find((t) => t?.startsWith('마지막'));
    await until(() => expect(lastSync()).toMatch(/^마지막 동기화: \d\d:\d\d:\d\d$/));
    expect(text('.web-access-warn')).toBe(warning);
  });

  test('after a 401 the view stays, with the error, "오프라인" and what to do; "지금 동기화" is off', async () => {
    await storeConnection('taken', takenKeys);
    await mount();
    await startSync();
    await until(() => expect(text('.web-access-status')).toBe('taken · 실시간 연결됨'));
    expect(hint()).toBeUndefined();
    server.fault({ status: 401 });
    button('지금 동기화')!.click();
    await until(() => expect(text('.web-access-error')).toBe('아이디는 있으나 패스키가 일치하지 않습니다'));
    await until(() => expect(text('.web-access-status')).toBe('taken · 오프라인'));
    expect(container.querySelector('.web-dot')!.className).toBe('web-dot');
    expect(hint()).toBe('연결 해제 후 올바른 패스키로 다시 연결해주세요.');
    expect(button('지금 동기화')!.disabled).toBe(true);
    expect(button('연결 해제')!.disabled).toBe(false);

    // Disconnecting clears the refusal with the view: the empty form never shows it.
    server.clearFaults();
    let formWithError = false;
    const watch = new MutationObserver(() => {
      if (container.querySelector('.sync-section input') && container.querySelector('.web-access-error')) formWithError = true;
    });
    watch.observe(container, { childList: true, subtree: true, characterData: true });
    try {
      button('연결 해제')!.click();
      await until(() => expect(field('아이디').value).toBe('taken'));
    } finally {
      watch.disconnect();
    }
    expect(formWithError).toBe(false);
    expect(text('.web-access-error')).toBeNull();
  });

  test('the count of files left shows while a push runs, and stays with the error while the server refuses them', async () => {
    await storeConnection('taken', takenKeys);
    for (let i = 0; i < 5; i++) vault().edit(`notes/n${i}.md`, `메모 ${i}`, { unseen: true });
    server.fault({ method: 'PUT', delayMs: 400, status: 500 });
    await mount();
    await startSync();
    await until(() => expect(text('.web-access-status')).toMatch(/ · 동기화 중\.\.\. \(남은 5건\)$/));
    // Refused, the files wait for the retry: the count stays, and the
    // server that answers is not offline; a pull succeeding meanwhile keeps both.
    await until(() => expect(text('.web-access-status')).toBe('taken · 실시간 연결됨 (남은 5건)'));
    expect(text('.web-access-error')).toBe('동기화 서버에서 오류가 발생했습니다 (HTTP 500).');
    const statuses: { error: string | null; pendingCount: number }[] = [];
    const unsubscribe = subscribeSyncStatus((status) => statuses.push(status));
    const pulls = () => server.routeCounts.get('changes') ?? 0;
    const refused = () => server.requests.filter((r) => r.method === 'PUT' && r.status === 500).length;
    try {
      await until(() => expect(button('지금 동기화')!.disabled).toBe(false));
      const before = { pulls: pulls(), refused: refused() };
      button('지금 동기화')!.click(); // a pull succeeds, then the full push is refused again
      await until(() => expect(pulls()).toBeGreaterThan(before.pulls));
      await until(() => expect(refused()).toBeGreaterThan(before.refused));
      await until(() => expect(statuses.at(-1)).toMatchObject({ pendingCount: 5 }));
    } finally {
      unsubscribe();
    }
    expect(statuses.filter((status) => status.error === null)).toEqual([]);

    server.clearFaults();
    button('지금 동기화')!.click();
    await until(() => expect(server.files(takenKeys.accountId).size).toBe(5));
    await until(() => expect(text('.web-access-status')).not.toMatch(/동기화 중|남은/));
    expect(text('.web-access-error')).toBeNull();
  });
});

test.each([
  [null, '-'],
  [0, '-'],
  [new Date(2026, 0, 2, 3, 4, 5).getTime(), '03:04:05'],
  [new Date(2026, 0, 2, 23, 59, 0).getTime(), '23:59:00'],
])('formatClock(%j) is %s', (ms, expected) => expect(formatClock(ms)).toBe(expected));
