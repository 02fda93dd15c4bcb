// @vitest-environment jsdom
// The answer's blocks against the page's one renderer: at every length the
// answer reaches while it streams, its blocks rendered one by one give the
// HTML of the whole text rendered at once, and a complete block never changes.
import { describe, expect, test } from 'vitest';
import { renderMarkdown } from '../../editor/renderMarkdown';
import { answerBlockSplitter } from './answerBlocks';

const ANSWER = `## 회의 요약

이번 주 회의에서 정한 것:
다음 주까지 예산을 확정한다.

- 첫째 항목
- 둘째 항목
  - 안쪽 항목

- 빈 줄 뒤에도 같은 목록
1. 번호 목록이 아니라 이어지는 글

3. 셋째부터 시작하는 번호
4. 넷째

\`\`\`ts
const a = 1;

const b = 2; // 빈 줄을 품은 코드
\`\`\`

    들여쓴 코드

> 인용문 첫 줄
이어지는 인용

| 이름 | 값 |
|---|---:|
| a | 1 |

밑줄이 있어도
===
제목이 아니다
---

- [x] 끝낸 일
- [ ] 남은 일

마지막 문단에 **굵게**와 \`코드\`, 그리고 [링크](https://example.com).
`;

/**
 * Feeds the text to one splitter in steps of `step` characters; checks each
 * answer against the text so far, and (unless the text may tie its parts
 * together) that complete blocks stay as they were.
 */
function stream(text: string, step: number, { stable = true } = {}) {
  const split = answerBlockSplitter();
  let complete: readonly string[] = [];
  let blocks: readonly string[] = [];
  for (let end = step; end < text.length + step; end += step) {
    const shown = text.slice(0, end);
    blocks = split(shown);
    expect(blocks.join('')).toBe(shown);
    if (stable) expect(blocks.slice(0, complete.length)).toEqual(complete);
    expect(blocks.map(renderMarkdown).join('')).toBe(renderMarkdown(shown));
    complete = blocks.slice(0, -1);
  }
  return blocks;
}

describe('answerBlockSplitter', () => {
  test.each([1, 7, 40])('streamed %i characters at a time, the blocks render as the whole text', (step) => {
    const blocks = stream(ANSWER, step);
    expect(blocks.length).toBeGreaterThanOrEqual(8);
  });

  // Lines that open, continue or close blocks, joined at random: lists of
  // every marker, indentation, fences, quotes, tables, underlines and blanks.
  const LINES = ['- a', '* b', '+ c', '1. d', '2) e', '3. f', '10. k', '   4. m', '1.', '-', '  - g', '    h', '  i', '\t',
    '```', '~~~', '> q', '>', '| x | y |', '|---|---|', '# h', '===', '---', '***', '- [ ] t', '문단 para', 'more text', '', '', ' '];
  test.each([11, 12, 13, 14, 15, 16, 17, 18])('random lines (seed %i), streamed a few characters at a time', (seed) => {
    let state = seed;
    const next = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 2 ** 32;
    for (let round = 0; round < 5; round++) {
      const text = Array.from({ length: 4 + Math.floor(next() * 12) }, () => LINES[Math.floor(next() * LINES.length)]).join('\n');
      stream(text, 1 + Math.floor(next() * 3));
    }
  });

  test.each([
    ['a link reference definition, which serves links above it', `[설명서][doc]을 보세요.\n\n두 번째 문단\n\n[doc]: https://example.com/doc\n`],
    ['raw HTML, whose open tag wraps what follows', `<div>\n\n안쪽 문단\n\n</div>\n\n<b>굵게 시작\n\n다음 문단\n`],
  ])('an answer with %s ends as one block', (_, text) => {
    const blocks = stream(text, 3, { stable: false });
    expect(blocks).toEqual([text]);
  });

  test('a text that does not continue the last one starts over', () => {
    const split = answerBlockSplitter();
    expect(split('첫 문단\n\n둘째')).toEqual(['첫 문단\n\n둘째']); // "둘째" could still open a list
    expect(split('첫 문단\n\n둘째 줄\n')).toEqual(['첫 문단\n\n', '둘째 줄\n']);
    expect(split('다른 답\n\n끝\n')).toEqual(['다른 답\n\n', '끝\n']);
    expect(split('')).toEqual([]);
  });
});
