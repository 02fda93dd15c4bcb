import { expect, test } from 'vitest';
import { cutToLimit, FEEDBACK_MAX_CHARS, insertAtSelection, platformName } from './feedbackText';
import { screenTag } from './screenAreas';

test('inserting a tag into 4995 characters leaves exactly 5000, caret at the end', () => {
  const text = 'a'.repeat(4995);
  const { text: next, caret } = insertAtSelection(text, 4995, 4995, screenTag('캔버스'));
  expect(next).toHaveLength(FEEDBACK_MAX_CHARS);
  expect(next.endsWith('[화면: ')).toBe(true);
  expect(caret).toBe(5000);
});

test('a tag replaces the selection and the caret follows it', () => {
  expect(insertAtSelection('hello world', 6, 11, screenTag('카드'))).toEqual({ text: 'hello [화면: 카드] ', caret: 15 });
});

test.each([
  ['5,000 stays', 'x'.repeat(5000), 5000],
  ['5,001 is cut to 5,000', 'x'.repeat(5001), 5000],
  ['an emoji across the cut is dropped whole', `${'x'.repeat(4999)}😀tail`, 4999],
  ['an emoji ending at the cut stays', `${'x'.repeat(4998)}😀tail`, 5000],
])('%s', (_name, text, length) => {
  const cut = cutToLimit(text);
  expect(cut).toHaveLength(length);
  expect(cut).not.toMatch(/[\ud800-\udbff]$/);
});

test.each([
  ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'macOS'],
  ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Windows'],
  ['Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2', 'Linux'],
])('%s is %s', (agent, name) => {
  expect(platformName(agent)).toBe(name);
});
