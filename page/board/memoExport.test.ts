import { expect, test } from 'vitest';
import { imageFileName } from './memoExport';

test.each([
  ['회의록', '회의록.png'],
  ['a/b: c', 'a_b_ c.png'],
  ['\\*?"<>|', '_______.png'],
  ['', '메모.png'],
])('the image of %j is offered as %j', (title, name) => {
  expect(imageFileName(title)).toBe(name);
});
