import { createHash } from 'node:crypto';
import { describe, expect, test } from 'vitest';
import { sha256Hex, textHash } from './bytes';
import { slicesOf } from './textParts';

describe('slicesOf', () => {
  test.each([
    ['ASCII in even slices', 'abcdefgh', 3, ['abc', 'def', 'gh']],
    ['a pair across a cut goes whole into the next slice', 'ab😀cd', 3, ['ab', '😀c', 'd']],
    ['a pair right at a cut stays whole', 'abc😀', 3, ['abc', '😀']],
    ['slices of one unit cannot keep a pair, and never loop', '😀', 1, ['\ud83d', '\ude00']],
    ['the empty text has no slice', '', 4, []],
  ])('%s', (_, text, max, slices) => {
    expect(slicesOf(text, max)).toEqual(slices);
  });

  test('a long mixed text comes back whole from slices that never end inside a pair', () => {
    const text = '큰 메모 😀 a line 𝄞 '.repeat(5000);
    for (const max of [7, 128, 4099]) {
      const slices = slicesOf(text, max);
      expect(slices.join('')).toBe(text);
      for (const slice of slices) {
        expect(slice.length).toBeLessThanOrEqual(max);
        expect(/[\ud800-\udbff]$/.test(slice)).toBe(false);
      }
    }
  });
});

describe('textHash', () => {
  test("the parts' hash is the whole text's SHA-256 (its UTF-8 bytes), however the text is cut", async () => {
    const text = `---\nid: a\n---\n\n${'본문 😀 text\r\n'.repeat(20_000)}`;
    const expected = createHash('sha256').update(Buffer.from(text, 'utf8')).digest('hex');
    expect(await sha256Hex(text)).toBe(expected);
    for (const max of [1000, 65_536, text.length]) {
      const hash = textHash();
      for (const slice of slicesOf(text, max)) hash.add(slice);
      expect(hash.hex()).toBe(expected);
    }
  });

  test('no parts hash as the empty text', () => {
    expect(textHash().hex()).toBe(createHash('sha256').update('').digest('hex'));
  });
});
