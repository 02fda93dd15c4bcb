import { describe, expect, test } from 'vitest';
import {
  aiAuthHeaders,
  aiJsonHeaders,
  chatCompletionsUrl,
  hostOf,
  isKnownAiHost,
  modelsUrl,
  normalizeAiBaseUrl,
  readAiProfile,
  requestExtras,
  resolveAiProfile,
} from './endpoints';

describe('addresses', () => {
  // typed address, normalised base, chat-completions address, models address
  const cases: [string, string, string, string][] = [
    ['', '', '', ''],
    ['   ', '', '', ''],
    ['https://openrouter.ai', 'https://openrouter.ai/api', 'https://openrouter.ai/api/v1/chat/completions', 'https://openrouter.ai/api/v1/models'],
    ['https://openrouter.ai/', 'https://openrouter.ai/api', 'https://openrouter.ai/api/v1/chat/completions', 'https://openrouter.ai/api/v1/models'],
    ['https://openrouter.ai/api/v1', 'https://openrouter.ai/api/v1', 'https://openrouter.ai/api/v1/chat/completions', 'https://openrouter.ai/api/v1/models'],
    ['https://openrouter.ai/custom//', 'https://openrouter.ai/custom', 'https://openrouter.ai/custom/v1/chat/completions', 'https://openrouter.ai/custom/v1/models'],
    ['http://127.0.0.1:8080/v1/', 'http://127.0.0.1:8080/v1', 'http://127.0.0.1:8080/v1/chat/completions', 'http://127.0.0.1:8080/v1/models'],
    ['http://localhost:11434', 'http://localhost:11434', 'http://localhost:11434/v1/chat/completions', 'http://localhost:11434/v1/models'],
    [' https://api.openai.com/v1 ', 'https://api.openai.com/v1', 'https://api.openai.com/v1/chat/completions', 'https://api.openai.com/v1/models'],
    ['https://example.com/llm/chat/completions', 'https://example.com/llm/chat/completions', 'https://example.com/llm/chat/completions', 'https://example.com/llm/models'],
    ['https://example.com/openai', 'https://example.com/openai', 'https://example.com/openai/v1/chat/completions', 'https://example.com/openai/v1/models'],
    // The routed host is recognised by host name, never by a prefix of the text.
    ['https://openrouter.ai.example.com', 'https://openrouter.ai.example.com', 'https://openrouter.ai.example.com/v1/chat/completions', 'https://openrouter.ai.example.com/v1/models'],
  ];
  test.each(cases)('%j', (typed, base, chat, models) => {
    expect([normalizeAiBaseUrl(typed), chatCompletionsUrl(typed), modelsUrl(typed)]).toEqual([base, chat, models]);
  });

  test('host names come only from absolute addresses', () => {
    expect(hostOf('https://API.OpenAI.com/v1')).toBe('api.openai.com');
    expect(hostOf('api.openai.com/v1')).toBe('');
    expect(hostOf('not an address')).toBe('');
    expect(isKnownAiHost('https://api.x.ai/v1')).toBe(true);
    expect(isKnownAiHost('http://127.0.0.1:1234')).toBe(false);
  });
});

describe('profiles', () => {
  const utility = { ai_util_api_url: 'http://127.0.0.1:1/v1', ai_util_model: 'u-model', ai_util_api_key: ' u-key ', ai_util_reasoning: 'high' };
  const chat = { ai_chat_api_url: 'https://openrouter.ai', ai_chat_model: 'c-model', ai_chat_api_key: 'c-key', ai_chat_reasoning: 'low' };
  const legacy = { gemma4_api_url: 'http://localhost:9/v1', gemma4_model: 'g-model', gemma4_api_key: 'g-key' };

  // settings, profile, resolved endpoint and model (or null)
  const cases: [string, Record<string, string>, 'utility' | 'chat', [string, string] | null][] = [
    ['utility keys', { ...utility, ...chat, ...legacy }, 'utility', ['http://127.0.0.1:1/v1/chat/completions', 'u-model']],
    ['chat keys', { ...utility, ...chat }, 'chat', ['https://openrouter.ai/api/v1/chat/completions', 'c-model']],
    ['utility falls back to legacy', { ...legacy, ...chat }, 'utility', ['http://localhost:9/v1/chat/completions', 'g-model']],
    ['utility falls back to chat', { ...chat }, 'utility', ['https://openrouter.ai/api/v1/chat/completions', 'c-model']],
    ['chat falls back to utility', { ...utility, ...legacy }, 'chat', ['http://127.0.0.1:1/v1/chat/completions', 'u-model']],
    ['chat falls back to legacy', { ...legacy }, 'chat', ['http://localhost:9/v1/chat/completions', 'g-model']],
    ['legacy is off for the routed provider', { ...legacy, ai_provider: 'openrouter' }, 'utility', null],
    ['legacy is off for the routed provider, chat too', { ...legacy, ai_provider: 'openrouter' }, 'chat', null],
    ['a model without an address is not usable', { ai_util_model: 'u-model', ai_util_api_url: '   ' }, 'utility', null],
    ['nothing set', {}, 'utility', null],
  ];
  test.each(cases)('%s', (_name, settings, profile, expected) => {
    const resolved = resolveAiProfile(settings, profile);
    expect(resolved && [resolved.endpoint, resolved.model]).toEqual(expected);
  });

  test('values are trimmed and the legacy profile has no reasoning effort', () => {
    expect(readAiProfile(utility, 'utility')).toEqual({ url: 'http://127.0.0.1:1/v1', apiKey: 'u-key', model: 'u-model', reasoning: 'high' });
    expect(readAiProfile({ ...legacy, ai_util_reasoning: 'high' }, 'utility')).toEqual({
      url: 'http://localhost:9/v1',
      apiKey: 'g-key',
      model: 'g-model',
      reasoning: '',
    });
  });
});

describe('per-host request extras and headers', () => {
  const profile = (endpoint: string, reasoningEffort = 'high') => ({ endpoint, apiKey: 'k', model: 'm', reasoningEffort });
  const cases: [string, string, string, Record<string, unknown>][] = [
    ['the routed host gets the effort', 'https://openrouter.ai/api/v1/chat/completions', 'high', { reasoning: { effort: 'high' } }],
    ['the routed host without an effort', 'https://openrouter.ai/api/v1/chat/completions', '', {}],
    ['a known host never gets the effort', 'https://api.openai.com/v1/chat/completions', 'high', {}],
    ['a local server gets thinking off and no effort', 'http://127.0.0.1:8080/v1/chat/completions', 'high', { chat_template_kwargs: { enable_thinking: false } }],
  ];
  test.each(cases)('%s', (_name, endpoint, effort, extras) => {
    expect(requestExtras(profile(endpoint, effort))).toEqual(extras);
  });

  test('headers', () => {
    expect(aiJsonHeaders('')).toEqual({ 'Content-Type': 'application/json' });
    expect(aiJsonHeaders('sk')).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer sk' });
    expect(aiAuthHeaders('https://api.anthropic.com/v1/models', ' ak ')).toEqual({ 'anthropic-version': '2023-06-01', 'x-api-key': 'ak' });
    expect(aiAuthHeaders('https://api.anthropic.com/v1/models', '')).toEqual({ 'anthropic-version': '2023-06-01' });
    expect(aiAuthHeaders('https://api.x.ai/v1/models', 'xk')).toEqual({ Authorization: 'Bearer xk' });
    expect(aiAuthHeaders('http://127.0.0.1:1/v1/models', ' ')).toEqual({});
  });
});
