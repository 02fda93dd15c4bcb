import { describe, expect, test } from 'vitest';
import { removePlaceholder, uploadPlaceholder } from './imageUploads';

describe('upload placeholders', () => {
  test('six base-36 characters; two uploads get different ones', () => {
    let n = 0;
    const random = () => (n++ % 36) / 36;
    expect(uploadPlaceholder(random)).toBe('[이미지 업로드 중… 012345]');
    expect(uploadPlaceholder()).toMatch(/^\[이미지 업로드 중… [0-9a-z]{6}\]$/);
  });

  test.each([
    ['a placeholder on its own line leaves no triple newline', 'a\n\n[P]\n\nb', 'a\n\nb'],
    ['text beside it stays', 'see [P] here', 'see  here'],
    ['only that placeholder goes', '[P]\n[Q]', '\n[Q]'],
  ])('%s', (_name, text, expected) => {
    expect(removePlaceholder(text, '[P]')).toBe(expected);
  });
});
