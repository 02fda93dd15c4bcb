import { describe, expect, test } from 'vitest';
import { memoChange, organizeMenuPlace, replaceSelectionText, type TextRange } from './organize';

describe('replaceSelectionText', () => {
  // The selection is written into the text as [..]; its range is where it was when organising started.
  const at = (marked: string): TextRange => {
    const from = marked.indexOf('[');
    const to = marked.indexOf(']') - 1;
    return { from, to, text: marked.slice(from + 1, to + 1) };
  };

  test.each<[string, string, TextRange, string | null]>([
    ['unchanged text: the range is replaced', 'a x b x', at('a x b [x]'), 'a x b R'],
    ['text typed before it: the first occurrence is replaced', 'new a x b', at('[a x] b'), 'new R b'],
    ['the range holds other text now: the first occurrence', 'x y x', { from: 4, to: 5, text: 'y' }, 'x R x'],
    ['a range past the end: the first occurrence', 'ab', { from: 5, to: 7, text: 'b' }, 'aR'],
    ['the selected text edited away', 'a z b', at('a [x] b'), null],
    ['an empty selection', 'abc', { from: 1, to: 1, text: '' }, null],
  ])('%s', (_case, text, selection, expected) => {
    expect(replaceSelectionText(text, selection, 'R')).toBe(expected);
  });
});

describe('memoChange', () => {
  test.each([
    ['unchanged', '회의\n결정', 'none'],
    ['typed after it: kept', '회의\n결정\n추가한 줄', 'added'],
    ['typed before it: kept', '먼저 쓴 줄\n회의\n결정', 'added'],
    ['typed inside it: the result no longer applies', '회의\n새 줄\n결정', 'changed'],
    ['part of it deleted', '회의\n결', 'changed'],
  ])('%s', (_case, now, change) => {
    expect(memoChange(now, '회의\n결정')).toBe(change);
  });
});

describe('organizeMenuPlace', () => {
  test.each([
    ['upper half: 4 pixels below, its right edge at the button', { top: 40, bottom: 60, right: 500 }, { left: 320, top: 64 }],
    ['lower half: 4 pixels above', { top: 700, bottom: 720, right: 500 }, { left: 320, bottom: 104 }],
    ['near the left edge: 8 pixels in', { top: 40, bottom: 60, right: 100 }, { left: 8, top: 64 }],
    ['past the right edge: 188 pixels from it', { top: 40, bottom: 60, right: 1300 }, { left: 1024 - 188, top: 64 }],
  ])('%s', (_case, button, expected) => {
    expect(organizeMenuPlace(button, 1024, 800)).toEqual(expected);
  });
});
