// Model lists: parsing and grouping as tables, listing against the fake
// server (the routed host and Anthropic's host through the test host override).
import { afterEach, describe, expect, test, vi } from 'vitest';
import { useChatFixture } from '../../tests/support/chatFixture';
import { httpCalls } from '../../tests/support/nodeHttp';
import { clearTestHosts, routeTestHost } from '../../tests/support/testHostsHttp';
import { effortOptions, listModels, modelsOfProvider, parseModelList, providerGroups, providerOf, type AiModel } from './models';

vi.mock('../platform/http', async () => (await import('../../tests/support/testHostsHttp')).testHostsHttp);

const ai = useChatFixture({ apiKey: 'sk-good' });

afterEach(() => clearTestHosts());

describe('parseModelList', () => {
  test('entries need an id; names and reasoning are read field by field', () => {
    const json = {
      data: [
        { id: 'a/one', name: 'A: One' },
        { name: 'no id' },
        { id: '' },
        'text',
        { id: 'b/two', name: '', display_name: 'Two' },
        { id: 'c', reasoning: { supported_efforts: ['high', 3, 'low'], mandatory: 'yes' } },
        { id: 'd', reasoning: { mandatory: true } },
        { id: 'e', reasoning: ['high'] },
      ],
    };
    expect(parseModelList(json)).toEqual([
      { id: 'a/one', name: 'A: One', reasoning: null },
      { id: 'b/two', name: 'Two', reasoning: null },
      { id: 'c', name: 'c', reasoning: { efforts: ['high', 'low'], mandatory: false } },
      { id: 'd', name: 'd', reasoning: { efforts: null, mandatory: true } },
      { id: 'e', name: 'e', reasoning: null },
    ]);
  });

  test.each([null, [], { data: 'x' }, { models: [] }])('%j holds no models', (json) => {
    expect(parseModelList(json)).toEqual([]);
  });
});

describe('effortOptions', () => {
  const model = (reasoning: AiModel['reasoning']) => ({ reasoning });
  test.each<[string, AiModel['reasoning'], string[]]>([
    ['no reasoning', null, []],
    ['no list: the defaults', { efforts: null, mandatory: false }, ['xhigh:매우 높음', 'high:높음', 'medium:보통', 'low:낮음', 'minimal:최소']],
    ['table order, not the model\'s', { efforts: ['none', 'low', 'max'], mandatory: false }, ['max:최대', 'low:낮음', 'none:끔']],
    ['mandatory leaves out none; unknown ids keep their own label', { efforts: ['none', 'low', 'turbo'], mandatory: true }, ['low:낮음', 'turbo:turbo']],
  ])('%s', (_name, reasoning, options) => {
    expect(effortOptions(model(reasoning)).map((option) => `${option.id}:${option.label}`)).toEqual(options);
  });
});

describe('providers', () => {
  const models: AiModel[] = [
    { id: 'openai/gpt', name: 'OpenAI: GPT', reasoning: null },
    { id: 'zeta/z1', name: 'zeta model', reasoning: null },
    { id: 'openai/other', name: 'Something: else', reasoning: null },
    { id: 'ácme/a', name: 'Ácme: A', reasoning: null },
    { id: '/odd', name: ':odd', reasoning: null },
    { id: 'plain', name: 'Plain', reasoning: null },
    { id: 'beta/b', name: ':B', reasoning: null },
  ];
  test('the provider is the text before the first slash', () => {
    expect(models.map((model) => providerOf(model.id))).toEqual(['openai', 'zeta', 'openai', 'ácme', '', '', 'beta']);
  });
  test('groups are labelled by their first model and sorted without regard to case or accents', () => {
    expect(providerGroups(models)).toEqual([
      { id: 'ácme', label: 'Ácme' },
      { id: 'beta', label: 'beta' },
      { id: 'openai', label: 'OpenAI' },
      { id: 'zeta', label: 'zeta' },
    ]);
    expect(modelsOfProvider(models, 'openai').map((model) => model.id)).toEqual(['openai/gpt', 'openai/other']);
  });
});

describe('listModels', () => {
  test('a local server: its models address, the bearer key and a connect timeout', async () => {
    httpCalls.length = 0;
    const models = await listModels(`${ai.chat().url}/v1/chat/completions`, ' sk-good ');
    expect(models.map((model) => model.id)).toEqual(['test/small', 'test/thinker']);
    expect(ai.chat().requests.map((request) => request.path)).toEqual(['/v1/models']);
    expect(httpCalls[0].connectTimeout).toBe(15_000);
  });

  test.each<[string, () => void, string, string]>([
    ['a wrong key', () => {}, 'sk-bad', 'API 키가 올바르지 않습니다'],
    ['another status', () => ai.chat().script('models', { status: 500 }), 'sk-good', '모델 목록 조회 실패 (HTTP 500)'],
    ['an empty list', () => (ai.chat().models = []), 'sk-good', '사용 가능한 모델이 없습니다'],
    ['a list that is not JSON', () => ai.chat().script('models', { raw: 'oops' }), 'sk-good', '사용 가능한 모델이 없습니다'],
  ])('%s', async (_name, arrange, key, message) => {
    arrange();
    await expect(listModels(ai.chat().url, key)).rejects.toThrow(message);
  });

  test('a blank address', async () => {
    await expect(listModels('  ', 'k')).rejects.toThrow('URL을 입력해주세요');
  });

  test('the routed host: key check, then the models the key may use', async () => {
    routeTestHost('openrouter.ai', ai.chat().url);
    ai.chat().script('userModels', { raw: JSON.stringify({ data: [{ id: 'mine/only', name: 'Mine: Only' }] }) });
    expect((await listModels('https://openrouter.ai/', 'sk-good')).map((model) => model.id)).toEqual(['mine/only']);
    expect(ai.chat().requests.map((request) => [request.path, request.headers.authorization])).toEqual([
      ['/api/v1/key', 'Bearer sk-good'],
      ['/api/v1/models/user', 'Bearer sk-good'],
    ]);
  });

  test('the routed host: a failing personal list falls back to all models; other key-check statuses are ignored', async () => {
    routeTestHost('openrouter.ai', ai.chat().url);
    ai.chat().script('key', { status: 500 });
    ai.chat().script('userModels', { status: 404 });
    expect(await listModels('https://openrouter.ai', 'sk-good')).toHaveLength(2);
    expect(ai.chat().requests.map((request) => request.route)).toEqual(['key', 'userModels', 'models']);
  });

  test.each([401, 403])('the routed host: key check %i is a wrong key, and nothing is listed', async (status) => {
    routeTestHost('openrouter.ai', ai.chat().url);
    ai.chat().script('key', { status });
    await expect(listModels('https://openrouter.ai', 'sk-good')).rejects.toThrow('API 키가 올바르지 않습니다');
    expect(ai.chat().requests.map((request) => request.route)).toEqual(['key']);
  });

  test('the routed host without a key skips the check', async () => {
    routeTestHost('openrouter.ai', ai.chat().url);
    await expect(listModels('https://openrouter.ai', ' ')).rejects.toThrow('API 키가 올바르지 않습니다');
    expect(ai.chat().requests.map((request) => request.path)).toEqual(['/api/v1/models']);
  });

  test("Anthropic's host gets its own headers", async () => {
    routeTestHost('api.anthropic.com', ai.chat().url);
    await listModels('https://api.anthropic.com/v1', 'sk-ant').catch(() => undefined);
    expect(ai.chat().requests[0].headers).toMatchObject({ 'anthropic-version': '2023-06-01', 'x-api-key': 'sk-ant' });
    expect(ai.chat().requests[0].headers.authorization).toBeUndefined();
  });
});
