// @vitest-environment jsdom
// Links in the page: web addresses go to the system opener through the
// shell, nothing else navigates the application's document.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { invoke } from '../platform/ipc';
import { ExternalLinkInterceptor } from './ExternalLinkInterceptor';
import { isExternalLinkTarget, normalizeExternalUrl, openExternalUrl } from './externalLinks';

vi.mock('../platform/ipc', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

test.each([
  ['https://example.test/a', 'https://example.test/a'],
  ['  HTTP://Example.test  ', 'HTTP://Example.test'],
  ['www.example.test/x', 'https://www.example.test/x'],
  ['WWW.example.test', 'https://WWW.example.test'],
  ['notes/a.md', null],
  ['#section', null],
  ['mailto:kim@example.test', null],
  ['file:///etc/passwd', null],
  ['javascript:alert(1)', null],
  ['', null],
])('normalizeExternalUrl(%j) is %j', (text, url) => {
  expect(normalizeExternalUrl(text)).toBe(url);
});

test('a link target is found from an element inside the link', () => {
  document.body.innerHTML = '<a href="www.example.test"><b id="in">x</b></a><a href="#top"><i id="anchor">y</i></a>';
  expect(isExternalLinkTarget(document.getElementById('in'))).toBe(true);
  expect(isExternalLinkTarget(document.getElementById('anchor'))).toBe(false);
  expect(isExternalLinkTarget(null)).toBe(false);
});

test('a failing opener only reaches the console', async () => {
  invokeMock.mockRejectedValueOnce('Not allowed to open url');
  const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  openExternalUrl('https://example.test');
  await vi.waitFor(() => expect(logged).toHaveBeenCalledWith('[externalLink] 링크 열기 실패:', 'Not allowed to open url'));
  logged.mockRestore();
});

describe('ExternalLinkInterceptor', () => {
  let root: Root;
  let reachedPage: string[];
  const recordClick = (event: Event) => reachedPage.push((event.target as Element).id);

  beforeEach(async () => {
    invokeMock.mockReset();
    invokeMock.mockResolvedValue(null);
    reachedPage = [];
    document.body.innerHTML = '<div id="app"></div><div id="content"></div>';
    document.getElementById('content')!.addEventListener('click', recordClick);
    root = createRoot(document.getElementById('app')!);
    await act(async () => root.render(<ExternalLinkInterceptor />));
  });

  afterEach(async () => {
    await act(async () => root.unmount());
  });

  function click(href: string): MouseEvent {
    const content = document.getElementById('content')!;
    content.innerHTML = `<a id="link" href="${href}"><span id="label">link</span></a>`;
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
    document.getElementById('label')!.dispatchEvent(event);
    return event;
  }

  test.each([
    ['https://example.test/docs?q=1', 'https://example.test/docs?q=1'],
    ['www.example.test', 'https://www.example.test'],
  ])('a click on %s opens %s in the browser and goes no further', (href, url) => {
    const event = click(href);
    expect(event.defaultPrevented).toBe(true);
    expect(invokeMock).toHaveBeenCalledWith('plugin:opener|open_url', { url });
    expect(reachedPage).toEqual([]);
  });

  test.each(['notes/a.md', '/index.html', 'file:///etc/passwd', 'javascript:alert(1)'])(
    'a click on %s navigates nowhere and opens nothing',
    (href) => {
      const event = click(href);
      expect(event.defaultPrevented).toBe(true);
      expect(invokeMock).not.toHaveBeenCalled();
      expect(reachedPage).toEqual(['label']);
    },
  );

  test.each(['#section', 'mailto:kim@example.test'])('a click on %s keeps its default', (href) => {
    const event = click(href);
    expect(event.defaultPrevented).toBe(false);
    expect(invokeMock).not.toHaveBeenCalled();
  });

  test('after unmounting, links are no longer intercepted', async () => {
    await act(async () => root.unmount());
    const event = click('https://example.test');
    expect(event.defaultPrevented).toBe(false);
    expect(invokeMock).not.toHaveBeenCalled();
    root = createRoot(document.getElementById('app')!);
  });
});
