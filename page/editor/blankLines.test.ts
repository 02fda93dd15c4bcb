import { expect, test } from 'vitest';
import { preserveBlankLines } from './blankLines';

test.each([
  ['a single newline stays', 'a\nb', 'a\nb'],
  ['one blank line becomes one empty paragraph', 'a\n\nb', 'a\n\n&nbsp;\n\nb'],
  ['blank lines of spaces and tabs count', 'a\n  \n\t\nb', 'a\n\n&nbsp;\n\n&nbsp;\n\nb'],
  ['fenced code keeps its blank lines', 'a\n```\nx\n\ny\n```\n\nb', 'a\n```\nx\n\ny\n```\n\n&nbsp;\n\nb'],
  ['an unclosed fence runs to the end', 'a\n\n```\nx\n\ny', 'a\n\n&nbsp;\n\n```\nx\n\ny'],
  ['text without newlines is unchanged', 'plain', 'plain'],
])('%s', (_name, input, output) => {
  expect(preserveBlankLines(input)).toBe(output);
});
