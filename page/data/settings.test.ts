import { afterEach, describe, expect, test, vi } from 'vitest';
import { TEST_PROTECTION_PREFIX } from '../../tests/support/fakeShell';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import {
  getServerUrl,
  loadSettings,
  normalizeServerUrl,
  readSettings,
  saveSettings,
  SECRET_SETTINGS_KEYS,
  SETTINGS_DEFAULTS,
  SETTINGS_KEYS,
} from './settings';

const { sql } = useSqlFacility();
const stored = (key: string) =>
  (sql.database().prepare('SELECT value FROM app_settings WHERE key = ?').get(key) as { value: string } | undefined)?.value;
const store = (key: string, value: string) =>
  sql.database().prepare('INSERT INTO app_settings (key, value) VALUES (?, ?)').run(key, value);

describe('settings keys', () => {
  test('40 keys, each with a string default', () => {
    expect(SETTINGS_KEYS).toHaveLength(40);
    expect(Object.keys(SETTINGS_DEFAULTS)).toEqual([...SETTINGS_KEYS]);
    expect(SETTINGS_DEFAULTS).toMatchObject({
      ai_provider: 'gemma4',
      web_search_provider: 'brave',
      search_keyword_sensitivity: 'normal',
      search_keyword_range: '20',
      app_theme: 'light',
      md_h1_color: '#9f438a',
      md_hr_color: '#d5c9ee',
      server_url: '',
    });
    expect(SECRET_SETTINGS_KEYS.size).toBe(8);
  });
});

describe('loadSettings', () => {
  test('an empty table answers the defaults', async () => {
    expect(await loadSettings()).toEqual(SETTINGS_DEFAULTS);
  });

  test('stored values win, untrimmed; blank values, unknown keys and owners\' rows are ignored', async () => {
    store('app_theme', ' dark ');
    store('server_url', '   ');
    store('sync_cursor', '17');
    store('vault_pending_links', '[]');
    const settings = await loadSettings();
    expect(settings.app_theme).toBe(' dark ');
    expect(settings.server_url).toBe('');
    expect(settings).not.toHaveProperty('sync_cursor');
    expect(settings).not.toHaveProperty('vault_pending_links');
  });

  test('a secret stored before protection existed reads back as it is', async () => {
    store('brave_search_api_key', 'legacy-plain-key');
    expect((await loadSettings()).brave_search_api_key).toBe('legacy-plain-key');
  });
});

describe('saveSettings', () => {
  test('secrets are stored only in protected form and read back plain', async () => {
    const keys = Object.fromEntries([...SECRET_SETTINGS_KEYS].map((key) => [key, `plain-${key}`]));
    const settings = await saveSettings(keys);
    for (const key of SECRET_SETTINGS_KEYS) {
      expect(stored(key)!.startsWith(TEST_PROTECTION_PREFIX)).toBe(true);
      expect(stored(key)).not.toContain(`plain-${key}`);
      expect(settings[key as keyof typeof settings]).toBe(`plain-${key}`);
    }
  });

  test('non-secret values are stored as given, and "" brings the default back', async () => {
    await saveSettings({ ai_provider: 'openrouter', stt_api_key: '' });
    expect(stored('ai_provider')).toBe('openrouter');
    expect(stored('stt_api_key')).toBe('');
    const settings = await saveSettings({ ai_provider: '' });
    expect(settings.ai_provider).toBe('gemma4');
  });

  test('keys outside the whitelist are written but never answered', async () => {
    const settings = await saveSettings({ app_theme: 'dark', sync_cursor: 5 });
    expect(settings.app_theme).toBe('dark');
    expect(settings).not.toHaveProperty('sync_cursor');
    expect(stored('sync_cursor')).toBe('5');
  });

  test('an upsert replaces the value and its time', async () => {
    store('app_theme', 'light');
    await saveSettings({ app_theme: 'dark' });
    const row = sql.database().prepare("SELECT value, updated_at FROM app_settings WHERE key = 'app_theme'").get() as {
      value: string;
      updated_at: string;
    };
    expect(row.value).toBe('dark');
    expect(row.updated_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}$/);
  });

  test('a null value fails at its key; the keys before it stay saved', async () => {
    await expect(saveSettings({ sync_id: 'me', server_url: null, app_theme: 'dark' })).rejects.toMatch(/NOT NULL/);
    expect(stored('sync_id')).toBe('me');
    expect(stored('app_theme')).toBeUndefined();
  });
});

describe('server address', () => {
  test.each([
    ['  example.com/  ', 'https://example.com'],
    ['http://localhost:8080//', 'http://localhost:8080'],
    ['HTTP://Example.com', 'HTTP://Example.com'],
    ['Https://x.org/path/', 'Https://x.org/path'],
    ['ftp://x.org', 'https://ftp://x.org'],
    [' / ', ''],
    ['', ''],
  ])('normalizeServerUrl(%j) is %j', (input, expected) => {
    expect(normalizeServerUrl(input)).toBe(expected);
  });

  function stubStorage(entries: Record<string, string>, failRemove = false) {
    const data = new Map(Object.entries(entries));
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => data.get(key) ?? null,
      removeItem: (key: string) => {
        if (failRemove) throw new Error('blocked');
        data.delete(key);
      },
    });
    return data;
  }
  afterEach(() => vi.unstubAllGlobals());

  test('the stored address is answered normalised', async () => {
    store('server_url', 'notes.example.com/');
    stubStorage({ zq_update_server: 'other.example.com' });
    expect(await getServerUrl()).toBe('https://notes.example.com');
  });

  test('an older build\'s local address is moved into the settings once', async () => {
    store('server_url', '  ');
    const local = stubStorage({ zq_update_server: ' host.example/ ' });
    expect(await getServerUrl()).toBe('https://host.example');
    expect(stored('server_url')).toBe('https://host.example');
    expect(local.has('zq_update_server')).toBe(false);
    local.set('zq_update_server', 'ignored.example');
    expect(await getServerUrl()).toBe('https://host.example');
  });

  test('a local address keeps its capitalised http scheme; a failing removal is ignored', async () => {
    stubStorage({ zq_update_server: 'HTTP://127.0.0.1:9000' }, true);
    expect(await getServerUrl()).toBe('HTTP://127.0.0.1:9000');
    expect(stored('server_url')).toBe('HTTP://127.0.0.1:9000');
  });

  test('no address anywhere, or a storage that throws, answers ""', async () => {
    expect(await getServerUrl()).toBe('');
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('blocked');
      },
    });
    expect(await getServerUrl()).toBe('');
  });
});

describe('a stored secret that cannot be unsealed', () => {
  test('reads as not set, is named, and every other setting still loads', async () => {
    store('app_theme', 'dark');
    store('brave_search_api_key', `${TEST_PROTECTION_PREFIX}zz-sealed-elsewhere`);
    await saveSettings({ task_openai_api_key: 'sk-still-readable' });
    const { settings, unreadableSecrets } = await readSettings();
    expect(unreadableSecrets).toEqual(['brave_search_api_key']);
    expect(settings).toMatchObject({ app_theme: 'dark', brave_search_api_key: '', task_openai_api_key: 'sk-still-readable' });
    expect(await loadSettings()).toEqual(settings);
  });

  test('entering the key again makes it readable', async () => {
    store('brave_search_api_key', `${TEST_PROTECTION_PREFIX}zz`);
    await saveSettings({ brave_search_api_key: 'new-key' });
    expect(await readSettings()).toMatchObject({ settings: { brave_search_api_key: 'new-key' }, unreadableSecrets: [] });
  });
});
