// @vitest-environment jsdom
// The AI settings panels over the real settings store and the fake chat
// server: what is stored, what is sent where, and what stays typed.
import { act } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { useChatFixture } from '../../../tests/support/chatFixture';
import { useReactRoot } from '../../../tests/support/reactRoot';
import { clearTestHosts, routeTestHost } from '../../../tests/support/testHostsHttp';
import { until } from '../../../tests/support/until';
import { loadSettings, saveSettings } from '../../data/settings';
import { answerTopConfirm } from '../../shell/confirm';
import { AiProfilePanel } from './AiProfilePanel';
import { OrganizePresetsPanel } from './OrganizePresetsPanel';
import { KEY_AGAIN_NOTE, storedKeyFits } from './profileKeys';
import { SttKeyPanel } from './SttKeyPanel';

vi.mock('../../platform/http', async () => (await import('../../../tests/support/testHostsHttp')).testHostsHttp);

const ai = useChatFixture();
const view = useReactRoot();
afterEach(() => clearTestHosts());
const $ = <T extends Element = HTMLElement>(selector: string) => view.container.querySelector<T>(selector)!;
const button = (text: string) =>
  [...view.container.querySelectorAll('button')].find((entry) => entry.textContent?.trim() === text) as HTMLButtonElement;

function type(input: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const prototype = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const click = (element: HTMLElement) => act(() => element.click());

describe('storedKeyFits', () => {
  test.each([
    ['same origin, other path', 'https://api.example.com/v1', 'https://api.example.com/api', true],
    ['other host', 'https://api.example.com/v1', 'https://evil.example.net/v1', false],
    ['other port', 'http://127.0.0.1:8080/v1', 'http://127.0.0.1:9090/v1', false],
    ['other scheme', 'https://api.example.com/v1', 'http://api.example.com/v1', false],
    ['nothing stored', '', 'https://api.example.com/v1', false],
  ])('%s', (_name, stored, typed, fits) => {
    expect(storedKeyFits(stored, typed)).toBe(fits);
  });
});

describe('AiProfilePanel', () => {
  async function mount(profile: 'utility' | 'chat' = 'chat') {
    await act(async () => view.root.render(<AiProfilePanel profile={profile} />));
  }

  test('connecting fills the model list; saving writes the profile, keeps the typed key out of the input', async () => {
    await mount();
    expect($('.ai-profile-current').textContent).toBe('미설정시 요약/검색/수정에 설정된 AI 모델을 사용합니다');
    type($('input[name="ai_chat_api_url"]'), `${ai.chat().url}/v1`);
    type($('input[name="ai_chat_api_key"]'), '  sk-first-key  ');
    click(button('접속'));
    await until(() => expect($<HTMLSelectElement>('select[name="ai_chat_model"]').options).toHaveLength(2));
    expect(ai.chat().requestsOf('models')[0].headers.authorization).toBe('Bearer sk-first-key');
    act(() => {
      const select = $<HTMLSelectElement>('select[name="ai_chat_model"]');
      select.value = 'test/thinker';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    act(() => {
      const select = $<HTMLSelectElement>('select[name="ai_chat_reasoning"]');
      select.value = 'high';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    click(button('저장'));
    await until(() => expect(view.container.textContent).toContain('저장됨'));
    expect(await loadSettings()).toMatchObject({
      ai_chat_api_url: `${ai.chat().url}/v1`,
      ai_chat_api_key: 'sk-first-key',
      ai_chat_model: 'test/thinker',
      ai_chat_reasoning: 'high',
    });
    expect($<HTMLInputElement>('input[name="ai_chat_api_key"]').value).toBe('');
    expect($<HTMLInputElement>('input[name="ai_chat_api_key"]').placeholder).toBe('sk-fi***');
    expect($('.ai-profile-current').textContent).toBe(`${ai.chat().url}/v1 · test/thinker · 추론 높음`);
  });

  test('saving without connecting keeps the stored key and reasoning', async () => {
    await saveSettings({ ai_util_api_url: `${ai.chat().url}/v1`, ai_util_api_key: 'sk-stored', ai_util_model: 'm', ai_util_reasoning: 'low' });
    await mount('utility');
    await until(() => expect($<HTMLInputElement>('input[name="ai_util_api_url"]').value).toBe(`${ai.chat().url}/v1`));
    expect(view.container.textContent).toContain('저장된 키로 접속합니다');
    type($('input[name="ai_util_api_url"]'), `${ai.chat().url}/v1/`);
    click(button('저장'));
    await until(() => expect(view.container.textContent).toContain('저장됨'));
    expect(await loadSettings()).toMatchObject({ ai_util_api_key: 'sk-stored', ai_util_reasoning: 'low', ai_util_api_url: `${ai.chat().url}/v1/` });
  });

  test('a stored key is not sent to another server: connect and save wait for a key typed again', async () => {
    await saveSettings({ ai_chat_api_url: 'https://api.example.com/v1', ai_chat_api_key: 'sk-secret-old', ai_chat_model: 'm' });
    await mount();
    await until(() => expect($<HTMLInputElement>('input[name="ai_chat_api_url"]').value).toBe('https://api.example.com/v1'));
    type($('input[name="ai_chat_api_url"]'), `${ai.chat().url}/v1`);
    expect(view.container.textContent).toContain(KEY_AGAIN_NOTE);
    expect(button('접속').disabled).toBe(true);
    expect(button('저장').disabled).toBe(true);
    type($('input[name="ai_chat_api_key"]'), 'sk-new');
    expect(view.container.textContent).not.toContain(KEY_AGAIN_NOTE);
    click(button('접속'));
    await until(() => expect(ai.chat().requestsOf('models')).toHaveLength(1));
    expect(ai.chat().requests.map((request) => request.headers.authorization)).toEqual(['Bearer sk-new']);
  });

  test('an OpenRouter address offers companies; a company without the chosen model selects its first model', async () => {
    routeTestHost('openrouter.ai', ai.chat().url);
    ai.chat().models = [
      { id: 'beta/two', name: 'Beta: Two' },
      { id: 'alpha/one', name: 'Alpha: One' },
      { id: 'beta/three', name: 'Beta: Three' },
    ];
    await saveSettings({ ai_chat_api_url: 'https://openrouter.ai/api/v1', ai_chat_model: 'beta/three' });
    await mount();
    await until(() => expect($<HTMLInputElement>('input[name="ai_chat_api_url"]').value).toBe('https://openrouter.ai/api/v1'));
    click(button('접속'));
    const company = () => $<HTMLSelectElement>('select[name="company"]');
    const model = () => $<HTMLSelectElement>('select[name="ai_chat_model"]');
    await until(() => expect([...company().options].map((option) => option.text)).toEqual(['Alpha', 'Beta']));
    expect(company().value).toBe('beta');
    expect([...model().options].map((option) => option.value)).toEqual(['beta/two', 'beta/three']);
    expect(model().value).toBe('beta/three');
    act(() => {
      company().value = 'alpha';
      company().dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(model().value).toBe('alpha/one');
  });

  test('a listing error shows in the error line', async () => {
    ai.chat().models = [];
    await mount();
    type($('input[name="ai_chat_api_url"]'), `${ai.chat().url}/v1`);
    click(button('접속'));
    await until(() => expect($('.web-access-error').textContent).toBe('사용 가능한 모델이 없습니다'));
  });
});

describe('SttKeyPanel', () => {
  test('checking "사용" stores "1" at once and disables the key input and save', async () => {
    await saveSettings({ stt_api_key: 'sk-stt-stored' });
    await act(async () => view.root.render(<SttKeyPanel />));
    const input = $<HTMLInputElement>('input[name="stt_api_key"]');
    await until(() => expect(input.placeholder).toBe('sk-st***'));
    type(input, 'sk-typed');
    click($('input[name="stt_use_search_key"]'));
    expect(input.disabled).toBe(true);
    expect(button('저장').disabled).toBe(true);
    await until(async () => expect((await loadSettings()).stt_use_search_key).toBe('1'));
    click($('input[name="stt_use_search_key"]'));
    click(button('저장'));
    await until(async () => expect((await loadSettings()).stt_api_key).toBe('sk-typed'));
    expect(input.value).toBe('');
  });
});

describe('OrganizePresetsPanel', () => {
  test('add, edit in place, delete the edited one after a yes', async () => {
    await act(async () => view.root.render(<OrganizePresetsPanel />));
    await until(() => expect(view.container.textContent).toContain('추가된 지침이 없습니다'));
    click(button('추가'));
    type($('input[name="preset-title"]'), ' 3줄 요약 ');
    type($('textarea[name="preset-instruction"]'), '핵심만\n3줄로');
    click(button('저장'));
    await until(() => expect($('.organize-preset-title').textContent).toBe('3줄 요약'));
    const [first] = JSON.parse((await loadSettings()).organize_presets);
    expect(first).toMatchObject({ title: '3줄 요약', instruction: '핵심만\n3줄로' });

    click($('button[title="지침 수정"]'));
    type($('input[name="preset-title"]'), '요약');
    click(button('저장'));
    await until(() => expect(view.container.querySelector('input[name="preset-title"]')).toBeNull());
    expect(JSON.parse((await loadSettings()).organize_presets)).toEqual([{ ...first, title: '요약' }]);

    click($('button[title="지침 수정"]'));
    expect($('input[name="preset-title"]')).not.toBeNull();
    await act(async () => {
      view.container.querySelector<HTMLButtonElement>('button[title="지침 삭제"]')?.click();
    });
    expect($('input[name="preset-title"]')).not.toBeNull();
    await act(async () => answerTopConfirm(true));
    await until(() => expect(view.container.querySelector('input[name="preset-title"]')).toBeNull());
    expect(JSON.parse((await loadSettings()).organize_presets)).toEqual([]);
  });
});
