import { describe, expect, test } from 'vitest';
import { makeItem } from '../../tests/support/itemRecord';
import type { ExternalItem, ProjectItem } from '../data/dataApi';
import { crossBadges, linkedMemoPosition, linkedMemos, linkMenuCardPoint, linkMenuPoint, memoLinkCandidates, pickerFolders } from './links';

let nextId = 100;
const links = (...pairs: [number, number][]) => pairs.map(([from_item_id, to_item_id]) => ({ id: nextId++, from_item_id, to_item_id }));

const item = (id: number, fields: Partial<ProjectItem> = {}): ProjectItem => makeItem({ id, title: `카드 ${id}`, ...fields });

function external(id: number, fields: Partial<ExternalItem> = {}): ExternalItem {
  return { id, uid: `x${id}`, project_id: 2, project_name: '다른 폴더', kind: 'memo', title: `밖 ${id}`, content: `내용 ${id}`, completed: false, ...fields };
}

const byId = <T extends { id: number }>(...records: T[]) => new Map(records.map((r) => [r.id, r]));

describe('crossBadges', () => {
  test('a card gets its first card of another folder in either direction, and counts the rest', () => {
    const ext = byId(external(10, { project_id: 3, project_name: '가' }), external(11), external(12));
    const badges = crossBadges(links([1, 10], [11, 1], [2, 12]), ext);
    expect(badges.get(1)).toEqual({ projectId: 3, projectName: '가', extItemId: 10, more: 1 });
    expect(badges.get(2)).toEqual({ projectId: 2, projectName: '다른 폴더', extItemId: 12, more: 0 });
    // The external cards themselves get no badge.
    expect([...badges.keys()].sort()).toEqual([1, 2]);
  });
});

describe('the link pickers', () => {
  test('the folder tree leaves out the current folder and folders that are not active, and nests the rest', () => {
    const folders = [
      { id: 1, status: 'active', parent_id: null },
      { id: 2, status: 'active', parent_id: 1 },
      { id: 3, status: 'active', parent_id: 2 },
      { id: 4, status: 'done', parent_id: null },
      { id: 5, status: 'active', parent_id: null },
    ];
    expect(pickerFolders(folders, 1).map((row) => [row.folder.id, row.depth])).toEqual([
      [2, 0],
      [3, 1],
      [5, 0],
    ]);
  });

  test('a to-do is offered only visible memos not yet joined to it', () => {
    const todo = item(1, { kind: 'todo' });
    const offered = memoLinkCandidates(
      [todo, item(2), item(3), item(4, { hidden: true }), item(5, { kind: 'todo' }), item(6), item(7)],
      1,
      links([2, 1]),
      links([1, 6]),
    );
    expect(offered.map((memo) => memo.id)).toEqual([3, 7]);
  });

  test('a second memo linked to a to-do at (600, 300) below one 90-high memo goes to (280, 410)', () => {
    const todo = item(1, { kind: 'todo', pos_x: 600, pos_y: 300 });
    const first = item(2, { card_h: 90 });
    const chosen = item(3);
    expect(linkedMemoPosition(todo, chosen, byId(todo, first, chosen), links([2, 1]), [], new Map())).toEqual({ x: 280, y: 410 });
    // A memo of another folder already linked counts 110 too; a wide memo of this folder moves further left.
    const wide = item(4, { card_w: 400 });
    expect(linkedMemoPosition(todo, wide, byId(todo, first, wide), links([2, 1]), links([10, 1]), byId(external(10)))).toEqual({ x: 140, y: 520 });
    // Low on the canvas the memo stops at 1910; without a stored place there is none.
    expect(linkedMemoPosition({ ...todo, pos_y: 1900 }, chosen, byId(todo, first), links([2, 1]), [], new Map())).toEqual({ x: 280, y: 1910 });
    expect(linkedMemoPosition({ ...todo, pos_x: null }, chosen, byId(todo), [], [], new Map())).toBeNull();
  });
});

test("a to-do's linked memos: dependencies first, then cross links, each once, to-dos left out", () => {
  const folder = byId(item(1, { kind: 'todo' }), item(2, { title: '앞', content: '가' }), item(3, { kind: 'todo' }), item(4, { title: '뒤', content: null as unknown as string }));
  const ext = byId(external(10, { title: '밖' }), external(11, { kind: 'todo' }));
  expect(linkedMemos(1, folder, links([2, 1], [1, 3], [1, 4], [4, 1]), links([10, 1], [1, 11], [1, 10]), ext)).toEqual([
    { title: '앞', content: '가' },
    { title: '뒤', content: '' },
    { title: '밖', content: '내용 10' },
  ]);
});

test.each([
  { name: 'inside', at: { x: 500, y: 400 }, menu: { x: 500, y: 400 }, card: { x: 500, y: 355 } },
  { name: 'at the far corner', at: { x: 2990, y: 1995 }, menu: { x: 2830, y: 1890 }, card: { x: 2740, y: 1845 } },
  { name: 'at the top', at: { x: 10, y: 20 }, menu: { x: 10, y: 20 }, card: { x: 10, y: 0 } },
])('the link menu and its new card stay on the canvas: $name', ({ at, menu, card }) => {
  expect(linkMenuPoint(at)).toEqual(menu);
  expect(linkMenuCardPoint(linkMenuPoint(at))).toEqual(card);
});
