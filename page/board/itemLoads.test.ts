// The plans of a folder's items arriving in two steps: placeholders from the
// outline, records in any slices and order, reloads, and the rule that an
// older answer never undoes newer information. The runner that applies them
// is covered in page/shell/FolderItems.test.ts.
import { describe, expect, test } from 'vitest';
import { makeItem } from '../../tests/support/itemRecord';
import type { ItemPlacement, ProjectItem } from '../data/dataApi';
import { applyChange, applyOutline, applyRecords, applySaved, nextReads, NO_ITEM_LOADS, placeholderItem, type ItemLoads } from './itemLoads';

const FOLDER = 1;
const record = (id: number, fields: Partial<ProjectItem> = {}) =>
  makeItem({ id, title: `카드 ${id}`, content: `본문 ${id}`, pos_x: id * 10, pos_y: id * 5, ...fields });
const placementOf = ({ id, kind, hidden, sort_order, pos_x, pos_y, card_w, card_h, created_at }: ProjectItem): ItemPlacement => ({
  id,
  kind,
  hidden,
  sort_order,
  pos_x,
  pos_y,
  card_w,
  card_h,
  created_at,
});
const RECORDS = [1, 2, 3, 4, 5, 6, 7].map((id) => record(id, { kind: id % 2 ? 'memo' : 'todo', hidden: id === 4 }));
const outlined = (records = RECORDS, at = 1) => applyOutline(NO_ITEM_LOADS, records.map(placementOf), FOLDER, at, false);
const ids = (loads: ItemLoads) => loads.items.map((item) => item.id);

describe('the outline', () => {
  test('gives placeholders holding the placement and the defaults of the rest, every one pending', () => {
    const loads = outlined();
    expect(ids(loads)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect([...loads.pending]).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(loads.items[3]).toEqual(placeholderItem(placementOf(RECORDS[3]!), FOLDER));
    expect(loads.items[3]).toMatchObject({ id: 4, kind: 'todo', hidden: true, pos_x: 40, pos_y: 20, title: '', content: '', uid: '', project_id: FOLDER });
  });

  test('a reload keeps the records with their bodies and the new placement, adds placeholders, drops what is gone', () => {
    const loaded = applyRecords(outlined(), [1, 2, 3], RECORDS.slice(0, 3), 2);
    const moved = [
      record(1, { pos_x: 999 }),
      record(3),
      record(8), // new
      record(4, { hidden: false }), // still pending
    ];
    const reloaded = applyOutline(loaded, moved.map(placementOf), FOLDER, 3, false);
    expect(ids(reloaded)).toEqual([1, 3, 8, 4]);
    expect(reloaded.items[0]).toEqual({ ...RECORDS[0], pos_x: 999 });
    expect(reloaded.items[1]).toBe(loaded.items[2]);
    expect([...reloaded.pending].sort()).toEqual([4, 8]);
    expect(reloaded.items[3]!.hidden).toBe(false);
    expect(reloaded.stale.size).toBe(0);
  });

  test('a reload after a change elsewhere marks every record to be read again, until it is', () => {
    const loaded = applyRecords(outlined(), [1, 2], RECORDS.slice(0, 2), 2);
    const refreshed = applyOutline(loaded, RECORDS.map(placementOf), FOLDER, 3, true);
    expect([...refreshed.stale].sort()).toEqual([1, 2]);
    expect(refreshed.items[0]).toEqual(RECORDS[0]);
    const reread = applyRecords(refreshed, [1], [record(1, { content: '밖에서 고침' })], 4);
    expect([...reread.stale]).toEqual([2]);
    expect(reread.items[0]!.content).toBe('밖에서 고침');
  });
});

describe('records', () => {
  // Incremental equals from-scratch: whatever the slices and their order, the end is the records in folder order.
  test.each([
    { name: 'all at once', slices: [[1, 2, 3, 4, 5, 6, 7]] },
    { name: 'in view first, then the rest', slices: [[5, 6], [1, 2, 3], [4, 7]] },
    { name: 'one by one from the end', slices: [[7], [6], [5], [4], [3], [2], [1]] },
    { name: 'overlapping slices', slices: [[1, 2, 3], [3, 4, 5], [5, 6, 7, 1]] },
  ])('read $name, they end as the folder read whole', ({ slices }) => {
    let loads = outlined();
    slices.forEach((slice, index) => {
      loads = applyRecords(loads, slice, RECORDS.filter((r) => slice.includes(r.id)), 2 + index);
    });
    expect(loads.items).toEqual(RECORDS);
    expect(loads.pending.size).toBe(0);
  });

  test('an asked item without a record has left the folder and goes', () => {
    const loads = applyRecords(outlined(), [2, 3], [RECORDS[1]!], 2);
    expect(ids(loads)).toEqual([1, 2, 4, 5, 6, 7]);
    expect(loads.pending.has(3)).toBe(false);
  });

  test.each([
    {
      name: 'a read that set out before a saved change does not undo it',
      before: (loads: ItemLoads) => applySaved(loads, record(2, { title: '저장됨' }), 5),
      readAt: 4,
      title: '저장됨',
      pending: false,
    },
    {
      name: 'a read that set out before a newer outline is not applied; the item stays pending for the next read',
      before: (loads: ItemLoads) => applyOutline(loads, RECORDS.map(placementOf), FOLDER, 5, false),
      readAt: 4,
      title: '',
      pending: true,
    },
    {
      name: 'a placeholder moved here stays a placeholder, and an older read does not take its place',
      before: (loads: ItemLoads) => applyChange(loads, (item) => (item.id === 2 ? { ...item, pos_x: 500 } : item), 5),
      readAt: 4,
      title: '',
      pending: true,
    },
    {
      name: 'a read that set out after the change is applied',
      before: (loads: ItemLoads) => applySaved(loads, record(2, { title: '저장됨' }), 5),
      readAt: 6,
      title: '다시 읽음',
      pending: false,
    },
  ])('$name', ({ before, readAt, title, pending }) => {
    const changed = before(outlined());
    const loads = applyRecords(changed, [2], [record(2, { title: '다시 읽음' })], readAt);
    expect(loads.items.find((item) => item.id === 2)!.title).toBe(title);
    expect(loads.pending.has(2)).toBe(pending);
  });

  test('an outline that set out before a saved change keeps the saved record', () => {
    const saved = applySaved(outlined(), record(3, { pos_x: 77, title: '저장됨' }), 5);
    const reloaded = applyOutline(saved, RECORDS.map(placementOf), FOLDER, 4, true);
    expect(reloaded.items[2]).toMatchObject({ pos_x: 77, title: '저장됨' });
    expect(reloaded.pending.has(3)).toBe(false);
    expect(reloaded.stale.has(3)).toBe(false);
  });

  test('a change that touches nothing answers the same state', () => {
    const loads = outlined();
    expect(applyChange(loads, (item) => item, 5)).toBe(loads);
  });
});

describe('what to read next', () => {
  const loaded = applyRecords(outlined(), [1, 2], RECORDS.slice(0, 2), 2);
  const refreshed = applyOutline(loaded, RECORDS.map(placementOf), FOLDER, 3, true);

  test.each([
    { name: 'the wanted pending ones alone, in the order asked', wanted: [6, 1, 3], limit: 10, background: true, reads: [6, 3] },
    { name: 'at most the limit', wanted: [7, 6, 5, 4], limit: 2, background: true, reads: [7, 6] },
    { name: 'nothing wanted: the pending ones in folder order, then the stale ones', wanted: [], limit: 10, background: true, reads: [3, 4, 5, 6, 7, 1, 2] },
    { name: 'nothing wanted and no background reading yet: nothing', wanted: [], limit: 10, background: false, reads: [] },
    { name: 'wanted ones already loaded: the background', wanted: [1], limit: 3, background: true, reads: [3, 4, 5] },
  ])('$name', ({ wanted, limit, background, reads }) => {
    expect(nextReads(refreshed, wanted, limit, background)).toEqual(reads);
  });
});
