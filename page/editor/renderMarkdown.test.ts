// @vitest-environment jsdom
// renderMarkdown: markdown in, sanitised HTML out, with attachment images
// pointed at the vault through the asset scheme.
import DOMPurify from 'dompurify';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { invoke } from '../platform/ipc';
import { attachmentAssetUrl } from './attachmentUrl';
import { preserveBlankLines } from './blankLines';
import { keptBySanitiser, markdownHtml, renderMarkdown } from './renderMarkdown';
import { currentVaultRoot, loadVaultRoot } from './vaultRoot';

vi.mock('../platform/ipc', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

async function useVaultRoot(root: string | Error) {
  invokeMock.mockReset();
  if (root instanceof Error) invokeMock.mockRejectedValue(root.message);
  else invokeMock.mockResolvedValue(root);
  await loadVaultRoot();
}

function dom(html: string): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host;
}

const ID = '0123456789abcdef';

describe('renderMarkdown', () => {
  beforeEach(() => useVaultRoot(new Error('no vault')));

  test.each([
    ['a single newline is a line break', 'one\ntwo', '<p>one<br>two</p>'],
    ['an underline of "=" makes no heading', 'Title\n===', '<p>Title<br>===</p>'],
    ['"#" makes a heading', '# Title', '<h1>Title</h1>'],
    ['an absent text renders empty', undefined, ''],
    ['a script element is removed', 'a<script>alert(1)</script>', '<p>a</p>'],
    ['an event attribute is removed', '<b onclick="alert(1)">x</b>', '<p><b>x</b></p>'],
    ['a javascript: link loses its target', '[x](javascript:alert(1))', '<p><a>x</a></p>'],
    ['an image error handler is removed', '<img src="x.png" onerror="alert(1)">', '<img src="x.png">'],
    ['an https image is left as it is', '![a](https://example.test/a.png)', '<p><img src="https://example.test/a.png" alt="a"></p>'],
    ['a style element that leads the text is left out', '<style>p{color:red}</style>\n\nx', '<p>x</p>'],
    ['indented raw HTML keeps its indentation', '   <div>x</div>', '   <div>x</div>'],
  ])('%s', (_name, markdown, html) => {
    expect(renderMarkdown(markdown).trimEnd()).toBe(html);
  });

  test('a style element inside the text stays, confined to a box around the memo', () => {
    const out = dom(renderMarkdown('x\n\n<style>b{color:red}</style>'));
    const box = out.firstElementChild!;
    const scope = box.getAttribute('data-md-scope');
    expect(out.children).toHaveLength(1);
    expect(box.querySelector('p')!.textContent).toBe('x');
    expect(box.querySelector('style')!.textContent).toBe(`[data-md-scope="${scope}"] b { color: red; }`);
  });

  test('tables and task lists are GitHub-flavoured', () => {
    const out = dom(renderMarkdown('| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open'));
    expect([...out.querySelectorAll('th')].map((cell) => cell.textContent)).toEqual(['a', 'b']);
    expect([...out.querySelectorAll('td')].map((cell) => cell.textContent)).toEqual(['1', '2']);
    const boxes = [...out.querySelectorAll<HTMLInputElement>('input[type=checkbox]')];
    expect(boxes.map((box) => [box.checked, box.disabled, box.getAttribute('aria-label')])).toEqual([
      [true, true, '완료'],
      [false, true, '미완료'],
    ]);
  });

  test('blank lines typed by the user stay as empty paragraphs', () => {
    const out = dom(renderMarkdown(preserveBlankLines('one\n\n\ntwo')));
    expect([...out.querySelectorAll('p')].map((p) => p.textContent)).toEqual(['one', '\u00a0', '\u00a0', 'two']);
  });
});

describe('attachment images', () => {
  test('with a vault root they load from the vault and carry the full-size file', async () => {
    await useVaultRoot('/home/kim/vault');
    const image = dom(renderMarkdown(`![shot](/attachments/2024-05/${ID}.png)`)).querySelector('img')!;
    expect(image.getAttribute('src')).toBe(`asset://localhost/${encodeURIComponent(`/home/kim/vault/attachments/2024-05/${ID}.png`)}`);
    expect(image.getAttribute('data-original')).toBe(
      `asset://localhost/${encodeURIComponent(`/home/kim/vault/attachments/2024-05/${ID}.orig.png`)}`,
    );
    expect(image.getAttribute('loading')).toBe('lazy');
    expect(image.classList.contains('md-attachment')).toBe(true);
    expect(invokeMock).toHaveBeenCalledWith('vault_root');
  });

  test('a root ending in "/" gives no double slash', async () => {
    await useVaultRoot('/vault/');
    expect(attachmentAssetUrl(`/attachments/2024-05/${ID}.jpg`)).toEqual({
      display: 'asset://localhost/' + encodeURIComponent(`/vault/attachments/2024-05/${ID}.jpg`),
      original: 'asset://localhost/' + encodeURIComponent(`/vault/attachments/2024-05/${ID}.orig.jpg`),
    });
  });

  test('without a vault root they keep their path and still get the full-size path', async () => {
    await useVaultRoot(new Error('vault 폴더를 찾을 수 없습니다'));
    expect(currentVaultRoot()).toBeUndefined();
    const image = dom(renderMarkdown(`![](/attachments/2024-05/${ID}.webp)`)).querySelector('img')!;
    expect(image.getAttribute('src')).toBe(`/attachments/2024-05/${ID}.webp`);
    expect(image.getAttribute('data-original')).toBe(`/attachments/2024-05/${ID}.orig.webp`);
  });

  test('a percent-encoded reference is decoded before it is checked', async () => {
    await useVaultRoot('/vault');
    expect(attachmentAssetUrl(`/attachments/2024-05%2F${ID}.gif`)?.display).toBe(
      'asset://localhost/' + encodeURIComponent(`/vault/attachments/2024-05/${ID}.gif`),
    );
  });

  test('a reference to the full-size file is its own original', async () => {
    await useVaultRoot('/vault');
    const urls = attachmentAssetUrl(`/attachments/2024-05/${ID}.orig.png`)!;
    expect(urls.original).toBe(urls.display);
  });

  test.each([
    ['a path out of the attachments folder', '/attachments/../../.ssh/id_rsa.png'],
    ['an encoded path out of the folder', `/attachments/%2e%2e%2f%2e%2e%2f2024-05/${ID}.png`],
    ['an absolute path after the prefix', `/attachments//etc/2024-05/${ID}.png`],
    ['an upper-case id', `/attachments/2024-05/${ID.toUpperCase()}.png`],
    ['an extension that is never stored', `/attachments/2024-05/${ID}.html`],
    ['a third path component', `/attachments/x/2024-05/${ID}.png`],
    ['another folder of the vault', `/notes/2024-05/${ID}.png`],
  ])('%s is no attachment and is left as written', async (_name, src) => {
    await useVaultRoot('/vault');
    expect(attachmentAssetUrl(src)).toBeNull();
    const image = dom(renderMarkdown(`<img src="${src}">`)).querySelector('img')!;
    expect(image.getAttribute('src')).toBe(src);
    expect(image.hasAttribute('data-original')).toBe(false);
    expect(image.classList.contains('md-attachment')).toBe(false);
  });
});

describe('markup the sanitiser keeps as it is', () => {
  // What the full sanitiser makes of some HTML, parsed as renderMarkdown parses it.
  function sanitisedAsBefore(html: string): string {
    const page = document.implementation.createHTMLDocument('');
    page.documentElement.innerHTML = html;
    DOMPurify.sanitize(page.body);
    return page.body.innerHTML;
  }

  test.each([
    ['headings, emphasis and breaks', '# 제목\n## 안건\n### c\n#### d\n##### e\n###### f\n**굵게** *기울임* ~~지움~~\n줄\n바꿈'],
    ['lists, task lists and a numbered start', '- a\n- b\n\n3. c\n4. d\n\n- [x] done\n- [ ] open'],
    ['quotes, rules and code', '> 인용 "따옴표" \'작은\'\n\n---\n\n`<b>코드</b>`\n\n```js\nif (a < b && c > d) {}\n```'],
    ['a table with alignment', '| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |'],
    ['links and autolinks with titles', '[a](https://example.com/a_b?x=1&y=2 "제목 \'인용\'") https://example.com/c <mailto:kim@example.com> [rel](notes/a.md)'],
    ['escaped markup in text', '1 < 2 > 0 & &lt;script&gt; \\<b>'],
    ['a blank line kept by a no-break space', 'one\n\n\u00a0\n\ntwo'],
  ])('%s: the parser markup is kept and renders as the sanitiser would', (_name, markdown) => {
    const html = markdownHtml(markdown);
    expect(keptBySanitiser(html)).toBe(true);
    // As the page parses it: the parser's text, not written out again.
    expect(dom(renderMarkdown(markdown)).innerHTML).toBe(sanitisedAsBefore(html));
  });

  test.each([
    ['a javascript: link', '[x](javascript:alert(1))', '<p><a>x</a></p>'],
    ['a scheme hidden by an entity', '[x](java&#115;cript:alert(1))', '<p><a>x</a></p>'],
    ['a title that breaks out of markup', '[x](https://example.com "--> ")', '<p><a href="https://example.com">x</a></p>'],
    ['a code language that breaks out of markup', '```x-->\ny\n```', '<pre><code>y\n</code></pre>'],
    ['raw HTML with an event attribute', '<b onclick="alert(1)">x</b>', '<p><b>x</b></p>'],
    ['a raw element of the parser\'s own kind with a foreign attribute', '<p style="color: red">x</p>', '<p style="color: red">x</p>'],
    ['an image', '![a](https://example.test/a.png)', '<p><img src="https://example.test/a.png" alt="a"></p>'],
    ['a comment', 'a <!-- b --> c', '<p>a  c</p>'],
  ])('%s goes through the sanitiser', (_name, markdown, rendered) => {
    const html = markdownHtml(markdown);
    expect(keptBySanitiser(html)).toBe(false);
    expect(renderMarkdown(markdown).trimEnd()).toBe(rendered);
    expect(renderMarkdown(markdown)).toBe(sanitisedAsBefore(html));
  });
});
