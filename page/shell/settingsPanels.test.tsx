// @vitest-environment jsdom
// The theme-and-format and server-address tabs over the real settings store
// (SQLite behind a fake shell).
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { useReactRoot } from '../../tests/support/reactRoot';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { until } from '../../tests/support/until';
import { dataApi } from '../data/dataApi';
import { loadSettings, saveSettings } from '../data/settings';
import { ServerUrlPanel } from './ServerUrlPanel';
import { ThemeFormatPanel } from './ThemeFormatPanel';

useSqlFacility();
const view = useReactRoot();

beforeEach(() => {
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
  document.head.innerHTML = '<meta name="theme-color" content="#fefdf0">';
  localStorage.clear();
});

afterEach(() => vi.restoreAllMocks());

const wait = (ms: number) => act(() => new Promise((done) => setTimeout(done, ms)));

function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const colorText = (key: string) => view.container.querySelector<HTMLInputElement>(`[data-key="${key}"] .theme-color-text`)!;
const cssVar = (name: string) => document.documentElement.style.getPropertyValue(name);

describe('ThemeFormatPanel', () => {
  async function mountPanel() {
    await act(async () => view.root.render(<ThemeFormatPanel />));
    await until(() => expect(colorText('md_h1_color')).not.toBeNull());
    await wait(20);
  }

  test('switching to dark: default colours follow, a custom colour stays, the theme is written at once', async () => {
    await saveSettings({ md_h2_color: '#123456' });
    await mountPanel();
    await until(() => expect(colorText('md_h2_color').value).toBe('#123456'));
    const write = vi.spyOn(dataApi, 'updateAppSettings');
    act(() => view.container.querySelector<HTMLInputElement>('input[name="app-theme"][value="dark"]')!.click());
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(document.querySelector('meta[name="theme-color"]')!.getAttribute('content')).toBe('#171226');
    expect(localStorage.getItem('app_theme')).toBe('dark');
    expect(colorText('md_h1_color').value).toBe('#d98cc8');
    expect(colorText('md_h2_color').value).toBe('#123456');
    expect(cssVar('--md-h1-color')).toBe('#d98cc8');
    expect(write).toHaveBeenCalledWith({ app_theme: 'dark' });
    await until(async () => expect((await loadSettings()).app_theme).toBe('dark'));

    act(() => view.container.querySelector<HTMLInputElement>('input[name="app-theme"][value="light"]')!.click());
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(colorText('md_h1_color').value).toBe('#9f438a');
  });

  test('a partial hex text stays in its box; completing it applies at once and stores it 300 ms later', async () => {
    await mountPanel();
    const write = vi.spyOn(dataApi, 'updateAppSettings');
    const before = cssVar('--md-h1-color');
    type(colorText('md_h1_color'), '#12');
    expect(colorText('md_h1_color').value).toBe('#12');
    expect(cssVar('--md-h1-color')).toBe(before);
    type(colorText('md_h1_color'), '#123abc');
    expect(cssVar('--md-h1-color')).toBe('#123abc');
    expect(write).not.toHaveBeenCalled();
    await wait(400);
    expect(write).toHaveBeenCalledTimes(1);
    expect((await loadSettings()).md_h1_color).toBe('#123abc');
  });

  test('three quick changes make one write', async () => {
    await mountPanel();
    const write = vi.spyOn(dataApi, 'updateAppSettings');
    type(colorText('md_h1_color'), '#111111');
    type(colorText('md_h2_color'), '#222222');
    type(colorText('md_h3_color'), '#333333');
    await wait(450);
    expect(write).toHaveBeenCalledTimes(1);
    expect(write).toHaveBeenCalledWith({ md_h1_color: '#111111', md_h2_color: '#222222', md_h3_color: '#333333' });
  });

  test('closing 100 ms after a change still stores it; restoring defaults queues the empty values', async () => {
    await mountPanel();
    type(colorText('md_quote_color'), '#abcdef');
    await wait(100);
    view.renew();
    await until(async () => expect((await loadSettings()).md_quote_color).toBe('#abcdef'));

    await mountPanel();
    expect(colorText('md_quote_color').value).toBe('#abcdef');
    act(() => [...view.container.querySelectorAll('button')].find((b) => b.textContent === '기본값 복원')!.click());
    expect(colorText('md_quote_color').value).toBe('#6c6486');
    await wait(400);
    expect((await loadSettings()).md_quote_color).toBe('#6c6486');
  });
});

describe('ServerUrlPanel', () => {
  async function save(text: string) {
    const input = view.container.querySelector<HTMLInputElement>('input')!;
    type(input, text);
    await act(async () => [...view.container.querySelectorAll('button')].find((b) => b.textContent === '저장')!.click());
  }

  test.each([
    ['nilk.example.com/', 'https://nilk.example.com'],
    ['  HTTP://LOCALHOST:8080//  ', 'HTTP://LOCALHOST:8080'],
    ['https://example.com/base/', 'https://example.com/base'],
    ['   ', ''],
  ])('saving %j stores %j', async (typed, stored) => {
    await act(async () => view.root.render(<ServerUrlPanel />));
    await save(typed);
    await until(async () => expect((await loadSettings()).server_url).toBe(stored === '' ? '' : stored));
    expect(view.container.querySelector<HTMLInputElement>('input')!.value).toBe(stored);
    expect(view.container.textContent).toContain('저장됨');
  });

  test('an address with a blank inside is refused and nothing is stored', async () => {
    await saveSettings({ server_url: 'https://old.example.com' });
    await act(async () => view.root.render(<ServerUrlPanel />));
    await until(() => expect(view.container.querySelector<HTMLInputElement>('input')!.value).toBe('https://old.example.com'));
    await save('my server.example.com');
    expect(view.container.querySelector('.web-access-error')?.textContent).toBe('서버 주소 형식이 올바르지 않습니다');
    expect((await loadSettings()).server_url).toBe('https://old.example.com');
  });
});
