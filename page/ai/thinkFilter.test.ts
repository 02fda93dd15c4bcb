import { describe, expect, test } from 'vitest';
import { stripThinkBlocks, thinkFilter } from './thinkFilter';

describe('stripThinkBlocks', () => {
  test.each([
    ['<think>plan</think>answer', 'answer'],
    ['a<think>x</think>b<think>y\nz</think>c', 'abc'],
    ['<think>never closed', ''],
    ['answer <think>then more', 'answer'],
    ['  plain  ', 'plain'],
  ])('%j', (reply, visible) => {
    expect(stripThinkBlocks(reply)).toBe(visible);
  });
});

describe('thinkFilter over streamed pieces', () => {
  // pieces pushed in order → what each push answers, then what flush answers
  const cases: [string, string[], string[], string][] = [
    ['a tag split after four characters', ['<thi', 'nk>hidden</think>visible'], ['', 'visible'], ''],
    ['every character apart', [...'a<think>b</think>c'], ['a', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', 'c'], ''],
    ['a closing tag split across pieces', ['<think>x</th', 'ink>y'], ['', 'y'], ''],
    ['a lookalike that is no tag', ['a<th', 'ing>'], ['a', '<thing>'], ''],
    ['a lone "<" at the end is held, then flushed', ['1 <'], ['1 '], '<'],
    ['a block left open hides the rest', ['ok<think>still', ' thinking'], ['ok', ''], ''],
    ['two blocks in one piece', ['<think>1</think>a<think>2</think>b'], ['ab'], ''],
    ['Korean text passes unchanged', ['안녕', '하세요'], ['안녕', '하세요'], ''],
  ];
  test.each(cases)('%s', (_name, pieces, answers, rest) => {
    const filter = thinkFilter();
    expect(pieces.map((piece) => filter.push(piece))).toEqual(answers);
    expect(filter.flush()).toBe(rest);
  });

  test('flush starts over', () => {
    const filter = thinkFilter();
    filter.push('<think>open');
    expect(filter.flush()).toBe('');
    expect(filter.push('seen')).toBe('seen');
  });
});
