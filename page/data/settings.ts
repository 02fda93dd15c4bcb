// The settings store over `app_settings`: a whitelist of 40 keys with
// defaults. Secret values are kept protected at rest; callers only ever see
// the plain values. Other rows of the table (`sync_cursor`, `vault_pending_links`)
// belong to their owners and never appear here.
import { protectSecret, unprotectSecret } from '../platform/secrets';
import { getDb } from './db';
import { MARKDOWN_COLOR_DEFAULTS } from './markdownColors';
import { nowLocalTimestamp } from './timestamp';

export const SETTINGS_KEYS = [
  'ai_util_api_url',
  'ai_util_api_key',
  'ai_util_model',
  'ai_util_reasoning',
  'ai_chat_api_url',
  'ai_chat_api_key',
  'ai_chat_model',
  'ai_chat_reasoning',
  'ai_provider',
  'gemma4_api_url',
  'gemma4_api_key',
  'gemma4_model',
  'openrouter_api_key',
  'openrouter_model',
  'openrouter_reasoning',
  'task_openai_api_key',
  'stt_api_key',
  'stt_use_search_key',
  'brave_search_api_key',
  'perplexity_api_key',
  'web_search_provider',
  'search_keyword_sensitivity',
  'search_keyword_range',
  'organize_presets',
  'server_url',
  'sync_server_url',
  'sync_id',
  'sync_keys',
  'sync_enabled',
  'app_theme',
  'md_h1_color',
  'md_h2_color',
  'md_h3_color',
  'md_h4_color',
  'md_bold_color',
  'md_italic_color',
  'md_code_color',
  'md_code_bg',
  'md_quote_color',
  'md_hr_color',
] as const;

export type SettingsKey = (typeof SETTINGS_KEYS)[number];

/** Every setting as a string; a blank stored value reads as the default. */
export type AppSettings = Record<SettingsKey, string>;

export const SETTINGS_DEFAULTS: Readonly<AppSettings> = {
  ...(Object.fromEntries(SETTINGS_KEYS.map((key) => [key, ''])) as AppSettings),
  ai_provider: 'gemma4',
  web_search_provider: 'brave',
  search_keyword_sensitivity: 'normal',
  search_keyword_range: '20',
  app_theme: 'light',
  ...(MARKDOWN_COLOR_DEFAULTS as Record<string, string>),
};

/** The keys whose values are stored protected. */
export const SECRET_SETTINGS_KEYS: ReadonlySet<string> = new Set<SettingsKey>([
  'ai_util_api_key',
  'ai_chat_api_key',
  'gemma4_api_key',
  'openrouter_api_key',
  'task_openai_api_key',
  'stt_api_key',
  'brave_search_api_key',
  'perplexity_api_key',
]);

const KNOWN_KEYS: ReadonlySet<string> = new Set(SETTINGS_KEYS);

/** Local-storage key where older builds kept the server address. */
const LEGACY_SERVER_KEY = 'zq_update_server';

/** The settings with the secret keys whose stored value could not be unsealed. */
export interface LoadedSettings {
  settings: AppSettings;
  /** Read as not set: sealed with a key this user no longer has (lost key file, database from elsewhere). */
  unreadableSecrets: SettingsKey[];
}

/** Reads every setting afresh; nothing is cached. A secret that cannot be unsealed reads as not set. */
export async function readSettings(): Promise<LoadedSettings> {
  const db = await getDb();
  const rows = await db.select<{ key: string; value: string }[]>('SELECT key, value FROM app_settings');
  const settings: AppSettings = { ...SETTINGS_DEFAULTS };
  const unreadableSecrets: SettingsKey[] = [];
  for (const { key, value } of rows) {
    const stored = String(value);
    if (!KNOWN_KEYS.has(key) || stored.trim() === '') continue;
    if (!SECRET_SETTINGS_KEYS.has(key)) {
      settings[key as SettingsKey] = stored;
      continue;
    }
    try {
      settings[key as SettingsKey] = await unprotectSecret(stored);
    } catch {
      unreadableSecrets.push(key as SettingsKey);
    }
  }
  return { settings, unreadableSecrets };
}

/** Every setting (see `readSettings`). */
export async function loadSettings(): Promise<AppSettings> {
  return (await readSettings()).settings;
}

/**
 * Writes the patch key by key, in its order, and answers the settings after
 * it. Saving "" resets a key to its default. Keys outside the whitelist are
 * written too but never read back here.
 */
export async function saveSettings(patch: Record<string, unknown>): Promise<AppSettings> {
  const db = await getDb();
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) continue;
    const stored = SECRET_SETTINGS_KEYS.has(key) && value ? await protectSecret(String(value)) : value;
    await db.execute(
      `INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, ?)
       ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`,
      [key, stored, nowLocalTimestamp()],
    );
  }
  return loadSettings();
}

/** Trimmed, without trailing "/", and with "https://" put in front when it names no http(s) scheme. */
export function normalizeServerUrl(value: string): string {
  const trimmed = value.trim().replace(/\/+$/, '');
  if (trimmed === '') return '';
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
}

function readLegacyServer(): string {
  try {
    return (globalThis.localStorage?.getItem(LEGACY_SERVER_KEY) ?? '').trim();
  } catch {
    return '';
  }
}

/**
 * The user's server address, or "" when none. An address that older builds
 * kept in local storage is moved into the settings the first time it is found.
 */
export async function getServerUrl(): Promise<string> {
  const settings = await loadSettings();
  if (settings.server_url.trim() !== '') return normalizeServerUrl(settings.server_url);
  const legacy = readLegacyServer();
  if (legacy === '') return '';
  const normalized = normalizeServerUrl(legacy);
  await saveSettings({ server_url: normalized });
  try {
    globalThis.localStorage?.removeItem(LEGACY_SERVER_KEY);
  } catch {
    // The address is saved; a key left behind is read again and saved the same way.
  }
  return normalized;
}
