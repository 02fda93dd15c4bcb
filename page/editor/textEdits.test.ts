import { describe, expect, test } from 'vitest';
import { toggleTaskMarker } from './taskCheckbox';
import { appendWithSpace, middleChange, transcriptInsertText } from './textEdits';

test.each([
  ['a', ' b ', 'a b'],
  ['a ', 'b', 'a b'],
  ['a\n', 'b', 'a\nb'],
  ['', 'b', 'b'],
  ['a', '   ', 'a'],
])('appendWithSpace(%j, %j) is %j', (a, b, out) => {
  expect(appendWithSpace(a, b)).toBe(out);
});

test.each([
  ['x', 'y', 'hi', ' hi '],
  ['', '', ' hi ', 'hi'],
  [' ', '\n', 'hi', 'hi'],
  ['x', '', 'hi', ' hi'],
  ['x', 'y', '  ', ''],
])('transcriptInsertText(%j, %j, %j) is %j', (before, after, text, out) => {
  expect(transcriptInsertText(before, after, text)).toBe(out);
});

test.each([
  ['[ ]', '[x]'],
  ['[x]', '[ ]'],
  ['[X]', '[ ]'],
  ['[-]', null],
  ['', null],
])('toggleTaskMarker(%j) is %j', (marker, out) => {
  expect(toggleTaskMarker(marker)).toBe(out);
});

describe('middleChange', () => {
  test.each([
    ['abcdef', 'abXYef', { from: 2, to: 4, insert: 'XY' }],
    ['abc', 'abc', { from: 3, to: 3, insert: '' }],
    ['', 'new', { from: 0, to: 0, insert: 'new' }],
    ['aaa', 'aa', { from: 2, to: 3, insert: '' }],
    ['ab', 'aXb', { from: 1, to: 1, insert: 'X' }],
  ])('%j → %j', (before, after, change) => {
    expect(middleChange(before, after)).toEqual(change);
    expect(before.slice(0, change.from) + change.insert + before.slice(change.to)).toBe(after);
  });
});
