import { createHash } from 'node:crypto';
import { expect, test } from 'vitest';
import { sha256Fallback } from './sha256';

test.each(['', 'abc', 'a'.repeat(55), 'a'.repeat(56), 'a'.repeat(64), '폴더\n제목\n내용 😀'.repeat(40)])(
  'equals the platform digest for %#',
  (text) => {
    expect(sha256Fallback(text)).toBe(createHash('sha256').update(text, 'utf8').digest('hex'));
  },
);
