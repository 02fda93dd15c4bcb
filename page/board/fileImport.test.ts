import { describe, expect, test } from 'vitest';
import { cascadePosition, decodeUtf8, importNotice, isImportableFile, parseImportedText, planImport } from './fileImport';

describe('which files are taken', () => {
  test.each([
    ['메모.md', true],
    ['NOTES.MARKDOWN', true],
    ['a.txt', true],
    ['photo.png', false],
    ['폴더', false],
    ['md', false],
  ])('%s: %s', (name, taken) => {
    expect(isImportableFile(name)).toBe(taken);
  });

  test('files over 1,000,000 bytes are skipped; of the rest the first 20 are taken', () => {
    const files = Array.from({ length: 25 }, (_, i) => ({ id: i, size: i === 3 || i === 7 ? 1_000_001 : 1_000_000 }));
    const plan = planImport(files);
    expect(plan.accepted.map((f) => f.id)).toEqual([0, 1, 2, 4, 5, 6, ...Array.from({ length: 14 }, (_, i) => i + 8)]);
    expect(plan).toMatchObject({ tooLarge: 2, overLimit: 3 });
  });
});

describe('parseImportedText', () => {
  test.each([
    { name: 'front matter title (.md)', file: 'a.md', text: '---\ntitle: " 회의 "\ntags: [x]\n---\n\n본문\n', title: '회의', content: '본문' },
    { name: 'the same text in a .txt keeps everything', file: 'a.txt', text: '---\ntitle: 회의\n---\n본문', title: 'a', content: '---\ntitle: 회의\n---\n본문' },
    { name: 'broken front matter stays as plain text', file: '깨짐.md', text: '---\ntitle: [unclosed\n---\n본문', title: '깨짐', content: '---\ntitle: [unclosed\n---\n본문' },
    { name: 'a level-one heading becomes the title and leaves', file: 'x.md', text: '\r\n# 제목  \r\n둘째 줄\r\n', title: '제목', content: '둘째 줄' },
    { name: 'a level-two heading is no title', file: '이름.md', text: '## 소제목\n본문', title: '이름', content: '## 소제목\n본문' },
    { name: 'a byte-order mark goes', file: 'b.txt', text: '\uFEFF첫 줄\n', title: 'b', content: '첫 줄' },
    { name: 'no name left: "untitled"', file: ' .md', text: '본문', title: 'untitled', content: '본문' },
    { name: 'control characters leave the title; a slash stays', file: 'x.md', text: '# 가\u0007/나\u0000\n', title: '가/나', content: '' },
  ])('$name', ({ file, text, title, content }) => {
    expect(parseImportedText(file, text)).toEqual({ title, content });
  });

  test('a 300-character heading is cut to 200 code points', () => {
    const heading = '😀'.repeat(300);
    expect([...parseImportedText('x.md', `# ${heading}`).title]).toHaveLength(200);
  });
});

test('the notice names what applies', () => {
  expect(importNotice({ added: 20, tooLarge: 2, overLimit: 3, notUtf8: 1, failed: 1 })).toBe(
    '노트 20개를 추가했습니다 · 2개 건너뜀 (1MB 초과) · 3개 건너뜀 (한 번에 20개까지) · 1개 건너뜀 (UTF-8 텍스트가 아님) · 1개 추가 실패',
  );
  expect(importNotice({ added: 0, tooLarge: 0, overLimit: 0, notUtf8: 1, failed: 0 })).toBe('1개 건너뜀 (UTF-8 텍스트가 아님)');
});

test('dropped cards cascade by 28 pixels and stay on the canvas', () => {
  expect(cascadePosition({ x: 100, y: 50 }, 2)).toEqual({ x: 156, y: 106 });
  expect(cascadePosition({ x: 2730, y: 1900 }, 1)).toEqual({ x: 2740, y: 1910 });
});

test('a CP949 file is not UTF-8; a UTF-8 one is', () => {
  // "한글" in CP949.
  expect(decodeUtf8(new Uint8Array([0xc7, 0xd1, 0xb1, 0xdb]).buffer)).toBeNull();
  expect(decodeUtf8(new TextEncoder().encode('한글').buffer as ArrayBuffer)).toBe('한글');
});
