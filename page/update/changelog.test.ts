import { describe, expect, test } from 'vitest';
import { changelogLines, firstNonBlank, mergeChangelog, parseChangelog } from './changelog';

describe('parseChangelog', () => {
  test.each([
    ['an array', [{ version: '1.0.0', summary: 'one' }], [{ version: '1.0.0', date: null, lines: ['one'] }]],
    ['under "commits"', { commits: [{ tag: 'v2', date: '2025-01-02T00:00:00Z', changes: ['a', ' b '] }] }, [{ version: 'v2', date: '2025-01-02T00:00:00Z', lines: ['a', 'b'] }]],
    ['the first list key that holds an array', { entries: 'nope', versions: [{ version: '3', notes: 'x' }] }, [{ version: '3', date: null, lines: ['x'] }]],
    ['dates from later keys', [{ version: '1', date: '  ', uploadedAt: 7, pubDate: ' 2024-05-06 ' }], [{ version: '1', date: '2024-05-06', lines: [] }]],
    ['a numeric version skipped', [{ version: 1.2, summary: 'x' }, 'text', null, [1], { tag: ' t ' }], [{ version: 't', date: null, lines: [] }]],
    ['an empty array', [], null],
    ['an empty object', {}, null],
    ['a text', 'hello', null],
    ['nothing with a version', [{ summary: 'orphan' }], null],
  ])('%s', (_name, value, expected) => {
    expect(parseChangelog(value)).toEqual(expected);
  });
});

describe('changelogLines', () => {
  test.each([
    ['text lines lose one leading bullet', { body: '- first\n* second\n• third\n\n  plain  ' }, ['first', 'second', 'third', 'plain']],
    ['a bullet after blanks stays', { summary: '  - kept' }, ['- kept']],
    ['only the first bullet goes', { summary: '-- double' }, ['- double']],
    ['blank arrays do not qualify', { summary: [' ', ''], changes: ['real'] }, ['real']],
    ['array items become text', { changes: [1, true, ' x '] }, ['1', 'true', 'x']],
    ['blank texts do not qualify', { summary: '   ', subject: 'subject line' }, ['subject line']],
    ['key order decides', { subject: 's', message: 'm' }, ['m']],
    ['no key', { other: 'x' }, []],
  ])('%s', (_name, element, expected) => {
    expect(changelogLines(element)).toEqual(expected);
  });

  test('firstNonBlank trims and skips non-texts', () => {
    expect(firstNonBlank({ a: 5, b: ' ', c: ' v ' }, ['a', 'b', 'c'])).toBe('v');
    expect(firstNonBlank({ a: 5 }, ['a', 'b'])).toBeNull();
  });
});

describe('mergeChangelog', () => {
  test('joins one version into its first entry, keeping order and distinct lines', () => {
    expect(
      mergeChangelog([
        { version: '2', date: null, lines: ['same'] },
        { version: '1', date: '2024-01-01', lines: ['old'] },
        { version: '2', date: '2025-02-02', lines: ['same', 'other'] },
        { version: '2', date: '2026-03-03', lines: ['third'] },
      ]),
    ).toEqual([
      { version: '2', date: '2025-02-02', lines: ['same', 'other', 'third'] },
      { version: '1', date: '2024-01-01', lines: ['old'] },
    ]);
  });
});
