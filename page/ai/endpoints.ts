// Where the page's language-model calls go: the two model profiles read from
// the settings store, the chat-completions and models addresses built from
// what the user typed, and what each kind of host gets in headers and bodies.
// Every host is compared by its parsed host name, never by text prefix.
import { loadSettings, type AppSettings } from '../data/settings';

export type AiProfileName = 'utility' | 'chat';

/** One profile as stored: usable when both url and model are set. */
export interface RawAiProfile {
  url: string;
  apiKey: string;
  model: string;
  reasoning: string;
}

/** A resolved profile: the chat-completions address and what goes with it. */
export interface AiProfile {
  endpoint: string;
  apiKey: string;
  model: string;
  reasoningEffort: string;
}

export const EMPTY_AI_PROFILE: Readonly<AiProfile> = { endpoint: '', apiKey: '', model: '', reasoningEffort: '' };

export const OPENROUTER_HOST = 'openrouter.ai';
export const ANTHROPIC_HOST = 'api.anthropic.com';
const KNOWN_AI_HOSTS = new Set([OPENROUTER_HOST, 'api.openai.com', ANTHROPIC_HOST, 'api.x.ai']);
/** The routed host's key check: 401 or 403 means the key is wrong. */
export const OPENROUTER_KEY_URL = `https://${OPENROUTER_HOST}/api/v1/key`;

/** The host name of an absolute address; empty for anything else. */
export function hostOf(address: string): string {
  try {
    return new URL(address.trim()).hostname;
  } catch {
    return '';
  }
}

export const isOpenRouter = (address: string) => hostOf(address) === OPENROUTER_HOST;
export const isKnownAiHost = (address: string) => KNOWN_AI_HOSTS.has(hostOf(address));

/** Trimmed, without trailing slashes; a bare routed-host address gets its "/api". */
export function normalizeAiBaseUrl(address: string): string {
  const base = address.trim().replace(/\/+$/, '');
  if (base === '' || !isOpenRouter(base)) return base;
  return new URL(base).pathname.replace(/\/+$/, '') === '' ? `${base}/api` : base;
}

export function chatCompletionsUrl(address: string): string {
  const base = normalizeAiBaseUrl(address);
  if (base === '' || base.endsWith('/chat/completions')) return base;
  return base.endsWith('/v1') ? `${base}/chat/completions` : `${base}/v1/chat/completions`;
}

export function modelsUrl(address: string): string {
  const base = normalizeAiBaseUrl(address);
  if (base === '') return base;
  if (base.endsWith('/chat/completions')) return `${base.slice(0, -'/chat/completions'.length)}/models`;
  return base.endsWith('/v1') ? `${base}/models` : `${base}/v1/models`;
}

type ProfileSettings = Readonly<Partial<AppSettings>>;

const PROFILE_KEYS = {
  utility: { url: 'ai_util_api_url', apiKey: 'ai_util_api_key', model: 'ai_util_model', reasoning: 'ai_util_reasoning' },
  chat: { url: 'ai_chat_api_url', apiKey: 'ai_chat_api_key', model: 'ai_chat_model', reasoning: 'ai_chat_reasoning' },
  legacy: { url: 'gemma4_api_url', apiKey: 'gemma4_api_key', model: 'gemma4_model', reasoning: null },
} as const;

function readKeys(settings: ProfileSettings, keys: (typeof PROFILE_KEYS)[keyof typeof PROFILE_KEYS]): RawAiProfile {
  const value = (key: keyof AppSettings | null) => (key ? (settings[key] ?? '').trim() : '');
  return { url: value(keys.url), apiKey: value(keys.apiKey), model: value(keys.model), reasoning: value(keys.reasoning) };
}

const isUsable = (raw: RawAiProfile) => raw.url !== '' && raw.model !== '';

/** The stored values of a profile; the utility profile falls back to the legacy keys unless the provider is "openrouter". */
export function readAiProfile(settings: ProfileSettings, profile: AiProfileName): RawAiProfile {
  if (profile === 'chat') return readKeys(settings, PROFILE_KEYS.chat);
  const utility = readKeys(settings, PROFILE_KEYS.utility);
  if (isUsable(utility) || settings.ai_provider === 'openrouter') return utility;
  const legacy = readKeys(settings, PROFILE_KEYS.legacy);
  return isUsable(legacy) ? legacy : utility;
}

/** The profile, or the other one when it is not set; null when neither is. */
export function resolveAiProfile(settings: ProfileSettings, profile: AiProfileName): AiProfile | null {
  const other: AiProfileName = profile === 'utility' ? 'chat' : 'utility';
  const raw = [readAiProfile(settings, profile), readAiProfile(settings, other)].find(isUsable);
  if (!raw) return null;
  return { endpoint: chatCompletionsUrl(raw.url), apiKey: raw.apiKey, model: raw.model, reasoningEffort: raw.reasoning };
}

/** The profile as the settings hold it now (read afresh on every call); the empty profile when none is set. */
export async function getAiProfile(profile: AiProfileName = 'utility'): Promise<AiProfile> {
  return resolveAiProfile(await loadSettings(), profile) ?? { ...EMPTY_AI_PROFILE };
}

/** True when the utility profile (or its fallbacks) names an endpoint and a model. */
export async function isAiConfigured(): Promise<boolean> {
  const profile = await getAiProfile('utility');
  return profile.endpoint !== '' && profile.model !== '';
}

/** "Authorization: Bearer <key>", nothing without a key. */
export function bearerHeader(key: string): Record<string, string> {
  const trimmed = key.trim();
  return trimmed ? { Authorization: `Bearer ${trimmed}` } : {};
}

/** Headers of a chat-completion request, for every host. */
export function aiJsonHeaders(key: string): Record<string, string> {
  return { 'Content-Type': 'application/json', ...bearerHeader(key) };
}

/** Headers of a model listing: Anthropic's API host wants its own. */
export function aiAuthHeaders(address: string, key: string): Record<string, string> {
  if (hostOf(address) !== ANTHROPIC_HOST) return bearerHeader(key);
  const trimmed = key.trim();
  return { 'anthropic-version': '2023-06-01', ...(trimmed ? { 'x-api-key': trimmed } : {}) };
}

/**
 * What goes at the end of every chat-completion body: the reasoning effort
 * only for the routed host, and the thinking switch only for hosts that are
 * none of the known services (local servers).
 */
export function requestExtras(profile: AiProfile): Record<string, unknown> {
  return {
    ...(isOpenRouter(profile.endpoint) && profile.reasoningEffort ? { reasoning: { effort: profile.reasoningEffort } } : {}),
    ...(isKnownAiHost(profile.endpoint) ? {} : { chat_template_kwargs: { enable_thinking: false } }),
  };
}
