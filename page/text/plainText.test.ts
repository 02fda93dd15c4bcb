import { describe, expect, test } from 'vitest';
import { buildFolderPath, htmlToText, snippetAround, type FolderNode } from './plainText';

describe('htmlToText', () => {
  test.each<[string, unknown, string]>([
    ['null', null, ''],
    ['tags removed, blanks collapsed, newlines kept', '<p>a  <b>b</b>\t c</p>\n<i>d</i>', 'a b c\nd'],
    ['named entities in any case', '&Amp; &NBSP;x&hellip;', '& x…'],
    ['decoded only once', '&amp;lt;', '&lt;'],
    ['numeric entities', '&#65;&#x42;&#X43;', 'ABC'],
    ['code points 0 and past U+10FFFF stay', '&#0;&#1114112;', '&#0;&#1114112;'],
    ['unknown names stay', '&copy;', '&copy;'],
    ['a lone "<" without ">" stays', 'a < b', 'a < b'],
  ])('%s', (_name, value, expected) => {
    expect(htmlToText(value)).toBe(expected);
  });
});

describe('snippetAround', () => {
  const long = 'x'.repeat(100) + 'NEEDLE' + 'y'.repeat(100);
  test('the first characters without a term', () => {
    expect(snippetAround('short', '')).toBe('short');
    expect(snippetAround('a'.repeat(81), '')).toBe('a'.repeat(80) + '…');
    expect(snippetAround('', 'x')).toBe('');
  });

  test('a window around the first hit, ignoring case', () => {
    const snippet = snippetAround(long, 'needle', 20);
    expect(snippet).toBe('…' + 'x'.repeat(10) + 'NEEDLE' + 'y'.repeat(4) + '…');
  });
});

describe('buildFolderPath', () => {
  const folders = new Map<number, FolderNode>([
    [1, { name: 'top', parent_id: null }],
    [2, { name: 'mid', parent_id: 1 }],
    [3, { name: 'leaf', parent_id: 2 }],
    [4, { name: 'orphan', parent_id: 99 }],
    [5, { name: 'a', parent_id: 6 }],
    [6, { name: 'b', parent_id: 5 }],
  ]);
  test.each([
    [3, 'top/mid/leaf'],
    [1, 'top'],
    [4, 'orphan'],
    [5, 'b/a'],
    [42, ''],
  ])('folder %i', (id, path) => {
    expect(buildFolderPath(folders, id)).toBe(path);
  });
});
