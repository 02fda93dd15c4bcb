// @vitest-environment jsdom
// The least heights of a card text's blocks and how many of them a card
// shows, over the parser's real tokens. That the cut never changes what a
// card draws is checked against the real layout in board.e2e.ts.
import { describe, expect, test } from 'vitest';
import { markdownBlocks } from '../editor/renderMarkdown';
import { measurable, minBlockHeight, shownBlockCount } from './previewFit';

// The body of a 260 × 90 card: 235 pixels wide, at most 54 high.
const WIDTH = 235;
const heightOf = (markdown: string) => minBlockHeight(markdownBlocks(markdown)[0]!, WIDTH);

describe('minBlockHeight', () => {
  test.each([
    ['a word', 'a', 19],
    ['a line per break', 'a\nb\nc', 57],
    ['a break with nothing after it adds no line', 'a  \n', 19],
    // 40 syllables of at least 9.75 pixels: 390 pixels, two lines of 235.
    ['Korean wraps by its width', '가'.repeat(40), 38],
    // 100 letters of at least 2.6 pixels: 260 pixels, two lines.
    ['Latin wraps by its width', 'i'.repeat(100), 38],
    ['each run between breaks wraps on its own', `${'가'.repeat(30)}\n${'가'.repeat(30)}`, 76],
    ['emphasis, links and code count their text only', `**${'가'.repeat(20)}** [${'가'.repeat(20)}](https://example.com/${'a'.repeat(500)}) \`x\``, 38],
    ['a no-break space holds a line', '&nbsp;', 19],
    ['characters that may draw nothing count for nothing', '&#8203;&#32;\u200d\u0301', 0],
    ['references count as no width', `${'&amp;'.repeat(200)}`, 0],
    ['an image holds a line', '![그림](/attachments/2024-05/0123456789abcdef.png)', 19],
    ['a heading, however small, holds 11 pixels', '###### 제목', 11],
    ['a code block, a line per line', '```\none\ntwo\nthree\n```', 57],
    ['a list, its items', '- one\n- two\n- [x] three', 57],
    ['an empty list item counts for nothing', '-\n- one', 19],
    ['a quote, its blocks', '> one\n>\n> two', 38],
    ['a rule counts for nothing', '---', 0],
    ['a table counts for nothing', '| a |\n| - |\n| b |', 0],
  ])('%s', (_name, markdown, height) => {
    expect(heightOf(markdown)).toBe(height);
  });
});

describe('shownBlockCount', () => {
  const shown = (markdown: string, card = { width: 260, height: 90 }) => {
    const blocks = markdownBlocks(markdown);
    return { shown: shownBlockCount(blocks, card), of: blocks.length };
  };

  test('blocks up to the first that begins at or below the body are shown', () => {
    // Paragraphs of 19 with spaces between: they begin at 0, 19, 38 and 57 pixels of a body 54 high.
    expect(shown('one\n\ntwo\n\nthree\n\nfour')).toEqual({ shown: 5, of: 7 });
    // A paragraph of two lines, then one that begins at 38.
    expect(shown(`${'가'.repeat(40)}\n\ntwo\n\nthree`)).toEqual({ shown: 3, of: 5 });
  });

  test('a taller or wider card shows more', () => {
    const memo = Array.from({ length: 12 }, (_, i) => `${'가'.repeat(30)} ${i}`).join('\n\n');
    const small = shown(memo).shown;
    expect(shown(memo, { width: 260, height: 300 }).shown).toBeGreaterThan(small);
    expect(shown(memo, { width: 600, height: 90 }).shown).toBeGreaterThan(small);
  });

  test('blocks that draw nothing never end the preview', () => {
    expect(shown('---\n\n---\n\n---\n\n---\n\nlast')).toEqual({ shown: 9, of: 9 });
  });
});

test.each([
  ['plain markdown', '# 제목\n\n- **굵게** a < b [링크](https://example.com)', true],
  ['a style element', '본문\n\n<style>p { font-size: 2px }</style>', false],
  ['a comment', 'a <!-- b --> c', false],
  ['raw HTML', '<span hidden>숨김</span>', false],
  ['a link definition', '[a]\n\n[a]: https://example.com', false],
])('measurable: %s', (_name, markdown, expected) => {
  expect(measurable(markdown)).toBe(expected);
});
