// The read ahead of a folder's outline: taken by the board that opens in the
// same task, never by a later one, and never for another folder or other
// order columns.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { loadFolderOutline, readFolderAhead } from './folderRead';
import { getFolderOutline, type FolderOutline } from './items';

vi.mock('./items', () => ({ getFolderOutline: vi.fn() }));
const read = vi.mocked(getFolderOutline);

/** The n-th read's answer, told apart by its one placement. */
const outline = (n: number): FolderOutline => ({
  placements: [{ id: n, kind: 'memo', hidden: false, sort_order: 0, pos_x: null, pos_y: null, card_w: null, card_h: null }],
  deps: [],
  cross_links: [],
  external_items: [],
  cross_positions: [],
});
const BY_CREATION = ['created_at'] as const;

describe('reading a folder ahead', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    read.mockReset();
    let reads = 0;
    read.mockImplementation(async () => outline(++reads));
  });
  // No read is left ahead for the next test.
  afterEach(() => {
    if (vi.isFakeTimers()) vi.runAllTimers();
    vi.useRealTimers();
  });

  test('the board opening in the same task takes the read, once', async () => {
    readFolderAhead(7, BY_CREATION);
    expect(read).toHaveBeenCalledWith(7, BY_CREATION);
    expect(await loadFolderOutline(7, BY_CREATION)).toEqual(outline(1));
    expect(read).toHaveBeenCalledOnce();
    // Its reloads read afresh.
    expect(await loadFolderOutline(7, BY_CREATION)).toEqual(outline(2));
  });

  test('another folder, other order columns, or a board opening after the task, reads afresh', async () => {
    readFolderAhead(7, BY_CREATION);
    expect(await loadFolderOutline(8, BY_CREATION)).toEqual(outline(2));
    expect(read).toHaveBeenLastCalledWith(8, BY_CREATION);

    readFolderAhead(7, BY_CREATION);
    vi.runAllTimers();
    expect(await loadFolderOutline(7, BY_CREATION)).toEqual(outline(4));

    readFolderAhead(7, BY_CREATION);
    expect(await loadFolderOutline(7, ['title'])).toEqual(outline(6));
    expect(read).toHaveBeenLastCalledWith(7, ['title']);
  });

  test('a later pick replaces an earlier one', async () => {
    readFolderAhead(7, BY_CREATION);
    readFolderAhead(8, BY_CREATION);
    expect(await loadFolderOutline(8, BY_CREATION)).toEqual(outline(2));
    expect(await loadFolderOutline(7, BY_CREATION)).toEqual(outline(3));
  });

  test('a failed read reaches the board that takes it', async () => {
    read.mockRejectedValueOnce(new Error('Project 7 not found'));
    readFolderAhead(7, BY_CREATION);
    await expect(loadFolderOutline(7, BY_CREATION)).rejects.toThrow('Project 7 not found');
  });
});
