// @vitest-environment jsdom
// A memo's <style> reaches only the memo's own rendered elements: hostile
// rules against the page, other cards and other memos match nothing outside.
// The same cases run in the real web engine in tests/e2e/memoStyle.e2e.ts.
import { afterEach, describe, expect, test } from 'vitest';
import { renderMarkdown } from './renderMarkdown';
import { scopeStyleSheets, SCOPE_ATTRIBUTE, splitSelectorList } from './memoStyles';
import { HOSTILE_STYLES, OUTSIDE_MARKUP, outsideLooks } from '../../tests/support/memoStyleCases';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('a memo style in the page', () => {
  test.each(HOSTILE_STYLES.filter((style) => !style.realEngineOnly))('$name', ({ css, inside }) => {
    // A frame per case: jsdom keeps computed styles across a test's page otherwise.
    const frame = document.body.appendChild(document.createElement('iframe'));
    const page = frame.contentDocument!;
    page.body.innerHTML = OUTSIDE_MARKUP;
    const before = outsideLooks(page);
    const memo = page.getElementById('memo')!;
    memo.innerHTML = renderMarkdown(`본문 <b>굵게</b> <i>기울임</i>\n\n<style>${css}</style>`);
    expect(memo.querySelector('style')).not.toBeNull();
    expect(outsideLooks(page)).toEqual(before);
    if (inside) expect(frame.contentWindow!.getComputedStyle(memo.querySelector(inside.selector)!).getPropertyValue(inside.property)).toBe(inside.value);
  });

  test("one memo's rules leave another memo alone, even one that forges its scope", () => {
    const mount = (text: string) => document.body.appendChild(Object.assign(document.createElement('div'), { innerHTML: renderMarkdown(text) }));
    const first = mount('a\n\n<style>p { color: rgb(1, 2, 3); }</style>');
    const scope = first.querySelector(`[${SCOPE_ATTRIBUTE}]`)!.getAttribute(SCOPE_ATTRIBUTE)!;
    const second = mount(`<div ${SCOPE_ATTRIBUTE}="${scope}">\n\nb\n\n</div>`);
    expect(getComputedStyle(first.querySelector('p')!).color).toBe('rgb(1, 2, 3)');
    expect(getComputedStyle(second.querySelector('p')!).color).not.toBe('rgb(1, 2, 3)');
    expect(second.querySelector(`[${SCOPE_ATTRIBUTE}]`)).toBeNull();
  });

  test('every render gets its own scope', () => {
    const text = 'a\n\n<style>p { color: red; }</style>';
    const scopes = [renderMarkdown(text), renderMarkdown(text)].map((html) => /data-md-scope="([^"]+)"/.exec(html)?.[1]);
    expect(scopes[0]).toBeDefined();
    expect(scopes[0]).not.toBe(scopes[1]);
  });

  test('a memo without style elements renders as before, without a scope box', () => {
    expect(renderMarkdown('# 제목\n\n본문').trimEnd()).toBe('<h1>제목</h1>\n<p>본문</p>');
  });
});

describe('the rewritten style text', () => {
  test('cannot end its style element and smuggle in markup', () => {
    // The web engine unescapes "\3c" to "<" when it reads the sheet; the raw "<" stands in for that here.
    const [scoped] = scopeStyleSheets(['p::after { content: "</style><img src=x onerror=alert(1)>"; }'], 'memo-9');
    expect(scoped).not.toContain('<');
    const host = document.createElement('div');
    host.innerHTML = `<style>${scoped}</style>`;
    expect(host.querySelector('img')).toBeNull();
    expect(host.querySelector('style')!.textContent).toContain('\\3c /style>');
  });

  test.each([
    ['@import', '@import url("https://example.test/a.css"); p { color: red; }'],
    ['@page', '@page { margin: 0; } p { color: red; }'],
    ['@namespace', '@namespace svg url(http://www.w3.org/2000/svg); p { color: red; }'],
  ])('leaves out %s, which cannot be confined', (rule, css) => {
    const [scoped] = scopeStyleSheets([css], 'memo-9');
    expect(scoped).not.toContain(rule);
    expect(scoped).toContain('[data-md-scope="memo-9"] p { color: red; }');
  });

  test('renames the keyframes and font families that the memo defines, also where another of its sheets uses them', () => {
    const [defined, used] = scopeStyleSheets(
      ['@keyframes spin { from { opacity: 0; } } @font-face { font-family: "Body Font"; }', 'b { font-family: "Body Font", serif; }'],
      'memo-9',
    );
    expect(defined).toContain('@keyframes memo-9-spin');
    expect(defined).toContain('font-family: "memo-9-Body Font"');
    expect(used).toBe('[data-md-scope="memo-9"] b { font-family: "memo-9-Body Font", serif; }');
  });

  test.each([
    ['a, b', ['a', 'b']],
    ['a[title="x,y"], b', ['a[title="x,y"]', 'b']],
    [':is(a, b) c, d', [':is(a, b) c', 'd']],
    ['a\\,b, c', ['a\\,b', 'c']],
  ])('splits the list %s at its top-level commas', (list, parts) => {
    expect(splitSelectorList(list)).toEqual(parts);
  });
});
