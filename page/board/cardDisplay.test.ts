import { describe, expect, test } from 'vitest';
import { checklistProgress, createdDate, displayTitle } from './cardDisplay';

describe('card display values', () => {
  test.each([
    { item: { kind: 'todo', title: '제목', content: '- [ ] 우유 사기\n  두 통\n- [x] 빵' }, expected: '우유 사기' },
    { item: { kind: 'todo', title: '제목', content: '' }, expected: '제목' },
    { item: { kind: 'todo', title: '', content: '' }, expected: '(제목 없음)' },
    { item: { kind: 'memo', title: '회의록', content: '- [ ] 무시' }, expected: '회의록' },
    { item: { kind: 'memo', title: '', content: '본문' }, expected: '(제목 없음)' },
  ])('$item.kind "$item.title" is called "$expected"', ({ item, expected }) => {
    expect(displayTitle(item)).toBe(expected);
  });

  test('progress counts checked entries of a to-do; a memo has none', () => {
    const todo = checklistProgress({ kind: 'todo', title: '', content: '- [x] a\n- [ ] b\n- [x] c\n- [ ] d' });
    expect([todo.entries.length, todo.done, todo.percent]).toEqual([4, 2, 50]);
    expect(checklistProgress({ kind: 'todo', title: '', content: '' }).percent).toBe(0);
    expect(checklistProgress({ kind: 'memo', title: '', content: '- [x] a' }).entries).toEqual([]);
  });

  test.each([
    { at: '2024-05-06T10:11:12.000000', expected: '2024-05-06' },
    { at: '2024-05-06 10:11:12', expected: '2024-05-06' },
    { at: '06/05/2024', expected: '' },
    { at: null, expected: '' },
  ])('created at $at shows $expected', ({ at, expected }) => {
    expect(createdDate(at)).toBe(expected);
  });
});
