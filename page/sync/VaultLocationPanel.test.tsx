// @vitest-environment jsdom
// The vault location panel over a fake shell: the native location commands
// and the folder dialog answered per test, the real settings store in SQLite,
// and (for a change) the real sync engine connected to the fake sync server.
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeSyncServer } from '../../tests/fakes/syncServer';
import { useSqlFacility } from '../../tests/support/sqlFacility';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);

import { saveSettings } from '../data/settings';
import { fetchChanges } from './client';
import { getSyncStatus, startSync, stopSync } from './index';
import { deriveSyncKeys, encodeSyncKeys } from './keys';
import { VaultLocationPanel } from './VaultLocationPanel';
import { startVaultWatcher, stopVaultWatcher } from '../vault';

const { shell } = useSqlFacility();

const CURRENT = '/home/user/.local/share/com.nubro.corvik-note/vault';
const CHOSEN = '/home/user/새 노트';

interface Inspection {
  exists?: boolean;
  writable?: boolean;
  empty?: boolean;
  is_nilk_vault?: boolean;
  note_count?: number;
  same_as_current?: boolean;
  overlaps_current?: boolean;
}

let root: Root | undefined;
let container: HTMLElement;
let changes: { path: string; mode: string; syncEnabled: boolean; listenersStopped: number }[];
let firstCall = 0;
/** The shell calls of this test (the shell serves the whole file). */
const calls = (command: string) => shell.calls.slice(firstCall).filter((call) => call.command === command);

function answer(location: { path: string; default_path: string }, inspection: Inspection, chosen: string | null = CHOSEN) {
  shell.handle('vault_location_info', () => ({ ...location, is_default: location.path === location.default_path }));
  shell.handle('plugin:dialog|open', () => chosen);
  shell.handle('vault_inspect_path', ({ path }) => ({
    path,
    exists: true,
    writable: true,
    empty: true,
    is_nilk_vault: false,
    note_count: 0,
    same_as_current: false,
    overlaps_current: false,
    ...inspection,
  }));
}

beforeEach(() => {
  changes = [];
  firstCall = shell.calls.length;
  shell.handle('vault_change_location', ({ path, mode }) => {
    changes.push({
      path: String(path),
      mode: String(mode),
      syncEnabled: getSyncStatus().enabled,
      listenersStopped: calls('plugin:event|unlisten').length,
    });
    throw new Error('이전(복사)하려면 빈 폴더를 선택해야 합니다');
  });
  answer({ path: CURRENT, default_path: CURRENT }, {});
});

afterEach(async () => {
  stopVaultWatcher();
  root?.unmount();
  root = undefined;
  container?.remove();
  await stopSync();
});

async function mount(): Promise<void> {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  root.render(<VaultLocationPanel />);
  await until(() => expect(text('.vault-path-row .vault-path')).toMatch(/^\//));
}

/** Chooses an empty folder and confirms moving the notes there. */
async function confirmMove(): Promise<void> {
  await mount();
  await choose();
  await until(() => expect(button('현재 노트를 이 위치로 이전')).toBeDefined());
  button('현재 노트를 이 위치로 이전')!.click();
  await until(() => expect(button('변경')).toBeDefined());
  button('변경')!.click();
}

const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 10 });
const text = (selector: string) => container.querySelector(selector)?.textContent ?? null;
const buttons = () => [...container.querySelectorAll('button')].map((b) => b.textContent);
const button = (label: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === label);

async function choose(): Promise<void> {
  button('폴더 선택...')!.click();
  await until(() => expect(calls('vault_inspect_path').length > 0).toBe(true));
}

describe('the current location', () => {
  test('shows the path; "기본 위치로 복원" only away from the default, and it inspects the default', async () => {
    await mount();
    expect(text('.vault-path-row .vault-path')).toBe(CURRENT);
    expect(buttons()).toEqual(['폴더 선택...']);
    root!.unmount();
    container.remove();

    answer({ path: '/elsewhere/vault', default_path: CURRENT }, { same_as_current: false });
    await mount();
    button('기본 위치로 복원')!.click();
    await until(() => expect(text('.vault-target .vault-path')).toBe(CURRENT));
    expect(calls('plugin:dialog|open')).toEqual([]);
  });

  test('the folder dialog asks for a directory with its title; cancelling it changes nothing', async () => {
    answer({ path: CURRENT, default_path: CURRENT }, {}, null);
    await mount();
    button('폴더 선택...')!.click();
    await until(() => expect(calls('plugin:dialog|open').length > 0).toBe(true));
    expect(calls('plugin:dialog|open')[0]!.args).toEqual({ directory: true, title: '새 저장 폴더 선택' });
    expect(calls('vault_inspect_path').length > 0).toBe(false);
    expect(container.querySelector('.vault-target')).toBeNull();
  });
});

describe('inspecting a chosen folder', () => {
  test.each<[string, Inspection, { notice?: string; error?: string }]>([
    ['the current folder', { same_as_current: true, overlaps_current: true }, { notice: '이미 사용 중인 위치입니다.' }],
    ['a folder inside the current one', { overlaps_current: true, writable: false }, { error: '현재 저장 폴더와 겹치는 경로는 사용할 수 없습니다.' }],
    ['a folder without write permission', { writable: false, empty: false }, { error: '선택한 위치에 쓰기 권한이 없습니다.' }],
    ['a folder with other files', { empty: false }, { error: '빈 폴더 또는 기존 Nilk Note 저장 폴더만 선택할 수 있습니다.' }],
  ])('%s is refused with its text and no target', async (_, inspection, shown) => {
    answer({ path: CURRENT, default_path: CURRENT }, inspection);
    await mount();
    await choose();
    const metas = () => [...container.querySelectorAll('.web-access-meta')].map((p) => p.textContent);
    if (shown.error) await until(() => expect(text('.web-access-error')).toBe(shown.error));
    if (shown.notice) await until(() => expect(metas()).toContain(shown.notice));
    if (shown.notice) expect(text('.web-access-error')).toBeNull();
    expect(container.querySelector('.vault-target')).toBeNull();
  });

  test.each<[string, Inspection, string, string[]]>([
    [
      'an existing vault',
      { empty: false, is_nilk_vault: true, note_count: 12 },
      '기존 Nilk Note 저장 폴더입니다 (노트 12개). 전환하면 현재 노트 목록이 이 폴더의 내용으로 대체됩니다.',
      ['이 폴더로 전환'],
    ],
    ['an empty folder', {}, '빈 폴더입니다. 현재 노트를 이 위치로 옮기거나, 빈 상태로 새로 시작할 수 있습니다.', ['현재 노트를 이 위치로 이전', '빈 상태로 새로 시작']],
  ])('%s becomes the target with its actions', async (_, inspection, explanation, actions) => {
    answer({ path: CURRENT, default_path: CURRENT }, inspection);
    await mount();
    await choose();
    await until(() => expect(text('.vault-target .vault-path')).toBe(CHOSEN));
    expect(text('.vault-target .web-access-meta')).toBe(explanation);
    expect([...container.querySelectorAll('.vault-target button')].map((b) => b.textContent)).toEqual(actions);
  });

  test('a failing inspection shows the native text', async () => {
    shell.handle('vault_inspect_path', () => {
      throw new Error('앱 데이터 폴더를 찾을 수 없습니다: HOME');
    });
    await mount();
    button('폴더 선택...')!.click();
    await until(() => expect(text('.web-access-error')).toBe('앱 데이터 폴더를 찾을 수 없습니다: HOME'));
  });
});

describe('changing the location', () => {
  test.each([
    ['move', '현재 노트를 이 위치로 이전', '현재 노트 전체를 아래 위치로 복사한 뒤 사용합니다.기존 위치의 파일은 백업으로 남습니다.'],
    ['switch', '빈 상태로 새로 시작', '아래 위치에서 빈 상태로 새로 시작합니다.현재 노트는 앱에서 더 이상 보이지 않지만, 기존 위치의 파일은 그대로 남습니다.'],
  ])('mode %s: the confirmation explains it; "취소" and a click outside close it without a change', async (_, action, lines) => {
    await mount();
    await choose();
    await until(() => expect(button(action)).toBeDefined());
    button(action)!.click();
    await until(() => expect(text('.sync-confirm-modal .web-access-title')).toBe('저장 위치 변경'));
    expect(text('.sync-confirm-text')).toBe(lines);
    expect(text('.sync-confirm-modal .vault-path')).toBe(CHOSEN);
    expect(text('.sync-confirm-modal .web-access-meta')).toBe('변경 후 앱이 자동으로 다시 시작됩니다.');
    button('취소')!.click();
    await until(() => expect(container.querySelector('.sync-confirm-overlay')).toBeNull());
    button(action)!.click();
    await until(() => expect(container.querySelector('.sync-confirm-overlay')).not.toBeNull());
    container.querySelector('.sync-confirm-overlay')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await until(() => expect(container.querySelector('.sync-confirm-overlay')).toBeNull());
    expect(changes).toEqual([]);
  });

  test('switching to a vault names its notes in the confirmation', async () => {
    answer({ path: CURRENT, default_path: CURRENT }, { empty: false, is_nilk_vault: true, note_count: 3 });
    await mount();
    await choose();
    await until(() => expect(button('이 폴더로 전환')).toBeDefined());
    button('이 폴더로 전환')!.click();
    await until(() =>
      expect(text('.sync-confirm-text')).toBe('아래 폴더의 노트 3개로 전환합니다.현재 노트 목록은 이 폴더의 내용으로 대체되며, 기존 위치의 파일은 그대로 남습니다.'),
    );
  });

  describe('with sync connected', () => {
    let server: FakeSyncServer;

    beforeEach(async () => {
      server = await FakeSyncServer.start({ keepAliveMs: 0 });
      shell.handle('vault_scan', () => []);
      const keys = await deriveSyncKeys('location', 'passkey');
      await fetchChanges({ baseUrl: server.url, keys }, 0);
      await saveSettings({ sync_server_url: server.url, sync_id: 'location', sync_keys: await encodeSyncKeys(keys), sync_enabled: '1' });
      await startSync();
      await until(() => expect(server.openStreams()).toBe(1));
    });

    afterEach(async () => {
      await stopSync();
      await server.stop();
    });

    test('a fresh start elsewhere is refused until sync is disconnected', async () => {
      await mount();
      await choose();
      await until(() => expect(button('빈 상태로 새로 시작')).toBeDefined());
      button('빈 상태로 새로 시작')!.click();
      await until(() => expect(text('.web-access-error')).toBe('다른 저장 폴더로 전환하려면 먼저 동기화 탭에서 연결을 해제해주세요.'));
      expect(container.querySelector('.sync-confirm-overlay')).toBeNull();
    });

    test('a move stops sync and the vault watcher before the change; a refused change shows its text and leaves both stopped', async () => {
      await startVaultWatcher();
      await confirmMove();
      await until(() => expect(text('.web-access-error')).toBe('이전(복사)하려면 빈 폴더를 선택해야 합니다'));
      // Two listeners of "vault-changed" let go: the engine's and the importer's.
      expect(changes).toEqual([{ path: CHOSEN, mode: 'move', syncEnabled: false, listenersStopped: 2 }]);
      expect(container.querySelector('.sync-confirm-overlay')).toBeNull();
      await until(() => expect(server.openStreams()).toBe(0));
      expect(getSyncStatus()).toMatchObject({ enabled: false, channel: 'offline' });
    });
  });

  test('while the change runs the dialog shows only the waiting text and cannot be dismissed', async () => {
    shell.handle('vault_change_location', () => new Promise<never>(() => undefined)); // the restart never answers
    await confirmMove();
    await until(() => expect(text('.sync-confirm-modal')).toBe('변경 중... 잠시 후 앱이 다시 시작됩니다.'));
    container.querySelector('.sync-confirm-overlay')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await new Promise((settle) => setTimeout(settle, 20));
    expect(text('.sync-confirm-modal')).toBe('변경 중... 잠시 후 앱이 다시 시작됩니다.');
  });
});
