import { describe, expect, test } from 'vitest';
import type { ProjectItem } from '../data/dataApi';
import { deleteQuestion, dueDatePatch, isTextOnlyPatch, nextSortOrder } from './boardActions';

const item = (fields: Partial<ProjectItem>): ProjectItem =>
  ({ id: 1, kind: 'memo', title: '', content: '', start_date: null, due_date: null, sort_order: 0, ...fields }) as ProjectItem;

describe('dueDatePatch', () => {
  test.each([
    { name: 'an unchanged date writes nothing', fields: { due_date: '2024-05-01' }, value: '2024-05-01', patch: null },
    { name: 'an emptied field clears the date', fields: { due_date: '2024-05-01' }, value: '', patch: { due_date: null } },
    { name: 'an empty field on no date writes nothing', fields: {}, value: '', patch: null },
    { name: 'a new date is written', fields: {}, value: '2024-05-01', patch: { due_date: '2024-05-01' } },
    {
      name: 'a due date before the start date clears the start date in the same write',
      fields: { start_date: '2024-05-10' },
      value: '2024-05-01',
      patch: { due_date: '2024-05-01', start_date: null },
    },
    { name: 'a due date on the start date keeps it', fields: { start_date: '2024-05-01' }, value: '2024-05-01', patch: { due_date: '2024-05-01' } },
  ])('$name', ({ fields, value, patch }) => {
    expect(dueDatePatch(item(fields), value)).toEqual(patch);
  });
});

test('deletion questions name one card, or count several', () => {
  expect(deleteQuestion([item({ title: '회의록' })])).toBe("'회의록' 항목을 삭제할까요?");
  expect(deleteQuestion([item({ kind: 'todo', content: '- [ ] 우유 사기' })])).toBe("'우유 사기' 항목을 삭제할까요?");
  expect(deleteQuestion([item({}), item({}), item({})])).toBe('선택한 3개 항목을 삭제할까요?');
});

test('a new card comes after the largest sort order', () => {
  expect(nextSortOrder([])).toBe(1);
  expect(nextSortOrder([item({ sort_order: 4 }), item({ sort_order: 9 }), item({ sort_order: 2 })])).toBe(10);
});

test('only title and text changes spare the folder list a reload', () => {
  expect(isTextOnlyPatch({ title: 'a', content: 'b' })).toBe(true);
  expect(isTextOnlyPatch({ content: 'b', completed: true })).toBe(false);
  expect(isTextOnlyPatch({ pos_x: 1 })).toBe(false);
});
