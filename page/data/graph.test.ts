import { describe, expect, test, vi } from 'vitest';
import { collectConnectedItems, wouldCreateCycle } from './graph';
import type { ProjectItemDep } from './records';

const edges = (...pairs: [number, number][]): ProjectItemDep[] =>
  pairs.map(([from, to], index) => ({ id: index + 1, from_item_id: from, to_item_id: to }));

describe('wouldCreateCycle', () => {
  test.each<[string, ProjectItemDep[], number, number, boolean]>([
    ['closing a chain', edges([1, 2], [2, 3]), 3, 1, true],
    ['a shortcut along a chain', edges([1, 2], [2, 3]), 1, 3, false],
    ['the reverse of an edge', edges([1, 2]), 2, 1, true],
    ['a cycle through a branch', edges([1, 2], [2, 3], [2, 4], [4, 5]), 5, 1, true],
    ['a diamond stays acyclic', edges([1, 2], [1, 3], [2, 4]), 3, 4, false],
    ['unrelated edges', edges([7, 8]), 1, 2, false],
    ['no edges', [], 1, 2, false],
  ])('%s', (_name, deps, from, to, expected) => {
    expect(wouldCreateCycle(deps, from, to)).toBe(expected);
  });

  test('terminates on edges that already hold a cycle', () => {
    expect(wouldCreateCycle(edges([1, 2], [2, 1]), 5, 1)).toBe(false);
  });
});

describe('collectConnectedItems', () => {
  const all = edges([1, 5], [5, 7], [7, 9], [2, 3]);
  const touching = async (ids: number[]) =>
    all.filter((dep) => ids.includes(dep.from_item_id) || ids.includes(dep.to_item_id));

  test('follows edges both ways to the whole component, sorted', async () => {
    expect(await collectConnectedItems([5], touching)).toEqual([1, 5, 7, 9]);
    expect(await collectConnectedItems([9, 3], touching)).toEqual([1, 2, 3, 5, 7, 9]);
  });

  test('asks the loader only about ids it has not asked about yet', async () => {
    const loader = vi.fn(touching);
    await collectConnectedItems([1], loader);
    expect(loader.mock.calls.map(([ids]) => ids)).toEqual([[1], [5], [7], [9]]);
  });

  test('an item without edges is its own group', async () => {
    expect(await collectConnectedItems([4], touching)).toEqual([4]);
  });
});
