import { describe, expect, test } from 'vitest';
import { dependentsOf, hideToastText } from './hiding';

const edges = (...pairs: [number, number][]) => pairs.map(([from_item_id, to_item_id]) => ({ from_item_id, to_item_id }));

describe('dependentsOf', () => {
  test.each([
    { name: 'a memo leading to two to-dos', deps: edges([1, 2], [1, 3]), start: 1, expected: [2, 3] },
    { name: 'a chain, followed only forwards', deps: edges([5, 1], [1, 2], [2, 3]), start: 1, expected: [2, 3] },
    { name: 'a diamond, each card once', deps: edges([1, 2], [1, 3], [2, 4], [3, 4]), start: 1, expected: [2, 3, 4] },
    { name: 'a card without dependents', deps: edges([2, 1]), start: 1, expected: [] },
  ])('$name', ({ deps, start, expected }) => {
    expect(dependentsOf(start, deps).sort()).toEqual(expected);
  });
});

test('the hide toast names further hidden cards only when there are some', () => {
  expect(hideToastText('회의', 0)).toBe("'회의' 카드가 숨김 처리되었습니다");
  expect(hideToastText('회의', 2)).toBe("'회의' 카드가 숨김 처리되었습니다 (연결된 하위 카드 2개 포함)");
});
