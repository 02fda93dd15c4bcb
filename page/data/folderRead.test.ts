// The read ahead of a folder's contents: taken by the board that opens in
// the same task, never by a later one, and never for another folder.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { loadFolderContents, readFolderAhead } from './folderRead';
import { getProjectItems, type ProjectContents } from './items';

vi.mock('./items', () => ({ getProjectItems: vi.fn() }));
const read = vi.mocked(getProjectItems);

const contents = (count: number): ProjectContents => ({ items: [], deps: [], cross_links: [], external_items: [], cross_positions: [], count });

describe('reading a folder ahead', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    read.mockReset();
    let reads = 0;
    read.mockImplementation(async () => contents(++reads));
  });
  // No read is left ahead for the next test.
  afterEach(() => {
    if (vi.isFakeTimers()) vi.runAllTimers();
    vi.useRealTimers();
  });

  test('the board opening in the same task takes the read, once', async () => {
    readFolderAhead(7);
    expect(read).toHaveBeenCalledWith(7);
    expect(await loadFolderContents(7)).toEqual(contents(1));
    expect(read).toHaveBeenCalledOnce();
    // Its reloads read afresh.
    expect(await loadFolderContents(7)).toEqual(contents(2));
  });

  test('another folder, or a board opening after the task, reads afresh', async () => {
    readFolderAhead(7);
    expect(await loadFolderContents(8)).toEqual(contents(2));
    expect(read).toHaveBeenLastCalledWith(8);

    readFolderAhead(7);
    vi.runAllTimers();
    expect(await loadFolderContents(7)).toEqual(contents(4));
  });

  test('a later pick replaces an earlier one', async () => {
    readFolderAhead(7);
    readFolderAhead(8);
    expect(await loadFolderContents(8)).toEqual(contents(2));
    expect(await loadFolderContents(7)).toEqual(contents(3));
  });

  test('a failed read reaches the board that takes it', async () => {
    read.mockRejectedValueOnce(new Error('Project 7 not found'));
    readFolderAhead(7);
    await expect(loadFolderContents(7)).rejects.toThrow('Project 7 not found');
  });
});
