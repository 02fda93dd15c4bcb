import { expect, test } from 'vitest';
import { addEntryOnTop, entryText, toggleEntry } from './checklistEdits';

const open = (text: string) => ({ checked: false, text });

test.each([
  { typed: '  우유  ', expected: '우유' },
  { typed: '첫 줄\n\n   \n  둘째 줄 ', expected: '첫 줄\n둘째 줄' },
  { typed: ' \n \n', expected: '' },
])('typed "$typed" becomes the entry "$expected"', ({ typed, expected }) => {
  expect(entryText(typed)).toBe(expected);
});

test('a new entry goes on top, unchecked; a blank one adds nothing', () => {
  const list = [{ checked: true, text: 'done' }];
  expect(addEntryOnTop(list, ' new ')).toEqual([open('new'), { checked: true, text: 'done' }]);
  expect(addEntryOnTop(list, '  ')).toEqual(list);
});

test('toggling flips only that entry', () => {
  expect(toggleEntry([open('a'), open('b')], 1)).toEqual([open('a'), { checked: true, text: 'b' }]);
});
