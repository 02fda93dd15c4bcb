import { describe, expect, test } from 'vitest';
import { firstChecklistText, isChecklistDone, parseChecklist, serializeChecklist, type ChecklistEntry } from './checklist';

const open = (text: string): ChecklistEntry => ({ checked: false, text });
const done = (text: string): ChecklistEntry => ({ checked: true, text });

describe('parseChecklist', () => {
  test.each<[string, string, ChecklistEntry[]]>([
    [
      'bullets, boxes, continuation and plain text',
      '- [x] a\n   more of a\n[ ] b\n* [X] c\nplain line',
      [done('a\nmore of a'), open('b'), done('c'), open('plain line')],
    ],
    ['bullet and box without blanks', '-[ ]text', [open('text')]],
    ['an indented first line has nothing to continue', '   first', [open('first')]],
    ['an indented checklist line is an entry of its own', '- [ ] a\n  - [x] b', [open('a'), done('b')]],
    ['blank lines are skipped', '- [ ] a\n\n   \n- [ ] b', [open('a'), open('b')]],
    ['a plain bullet loses its bullet', '-  item\n*\ttab', [open('item'), open('tab')]],
    ['only one blank after the box is eaten', '- [x]  two', [done(' two')]],
    ['a bullet without a blank is kept as text', '-x', [open('-x')]],
    ['empty text', '', []],
  ])('%s', (_name, text, entries) => {
    expect(parseChecklist(text)).toEqual(entries);
  });

  test('CR LF line ends keep every check mark', () => {
    const text = '- [x] a\r\n- [ ] b\r\n  more\r\n- [X] c';
    expect(parseChecklist(text)).toEqual([done('a'), open('b\nmore'), done('c')]);
  });

  test('a CR LF body saved again comes back unchanged, not as "- [ ] [x] ..."', () => {
    const saved = serializeChecklist(parseChecklist('- [x] a\r\n- [ ] b\r\n'));
    expect(saved).toBe('- [x] a\n- [ ] b');
  });
});

describe('serializeChecklist', () => {
  test('a line break inside an entry becomes a line feed and two spaces', () => {
    expect(serializeChecklist([done('first\nsecond'), open('x')])).toBe('- [x] first\n  second\n- [ ] x');
  });

  test.each<[string, ChecklistEntry[]]>([
    ['simple entries', [done('a'), open('b')]],
    ['multi-line entries', [open('one\ntwo\nthree'), done('x')]],
    ['texts with brackets and stars', [open('[link](x) * y'), done('- not a bullet')]],
    ['no entries', []],
  ])('parse of serialize gives the entries back: %s', (_name, entries) => {
    expect(parseChecklist(serializeChecklist(entries))).toEqual(entries);
  });
});

test('isChecklistDone needs at least one entry, all checked', () => {
  expect(isChecklistDone([])).toBe(false);
  expect(isChecklistDone([done('a'), open('b')])).toBe(false);
  expect(isChecklistDone([done('a'), done('b')])).toBe(true);
});

test('firstChecklistText is the first line of the first entry', () => {
  expect(firstChecklistText('\n- [x] first\n  second\n- [ ] other')).toBe('first');
  expect(firstChecklistText('   ')).toBe('');
});
