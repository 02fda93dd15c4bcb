// When the stored settings count as a sync connection, read through the real
// settings store and secret protection (fake shell, real SQLite).
import { beforeAll, expect, test } from 'vitest';
import { TEST_PROTECTION_PREFIX } from '../../tests/support/fakeShell';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { saveSettings } from '../data/settings';
import { loadSyncConfig } from './index';
import { deriveSyncKeys, encodeSyncKeys, type SyncKeys } from './keys';

useSqlFacility();

let keys: SyncKeys;
let stored: string;
beforeAll(async () => {
  keys = await deriveSyncKeys('config', 'passkey');
  stored = await encodeSyncKeys(keys);
});

test('enabled, with a server and readable keys: the trimmed address and the keys', async () => {
  await saveSettings({ sync_enabled: '1', sync_server_url: '  https://sync.example  ', sync_keys: stored });
  const config = await loadSyncConfig();
  expect(config?.baseUrl).toBe('https://sync.example');
  expect(config?.keys).toEqual(keys);
});

test.each([
  ['sync not enabled', { sync_enabled: '0' }],
  ['no server address', { sync_server_url: '   ' }],
  ['no keys', { sync_keys: '' }],
  ['damaged keys', { sync_keys: `${TEST_PROTECTION_PREFIX}zz` }],
])('%s: none', async (_, change) => {
  await saveSettings({ sync_enabled: '1', sync_server_url: 'https://sync.example', sync_keys: stored, ...change });
  expect(await loadSyncConfig()).toBeNull();
});
