// The per-folder board memory: reading, writing and pruning its entries.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { BOARD_LAST_VIEW_KEY, getBoardLastView, loadBoardLastViews, pruneBoardLastViews, setBoardLastView } from './boardLastView';

function memoryStorage() {
  const values = new Map<string, string>();
  return {
    values,
    writes: 0,
    getItem(key: string) {
      return values.get(key) ?? null;
    },
    setItem(key: string, value: string) {
      this.writes++;
      values.set(key, value);
    },
  };
}

describe('board last views', () => {
  let storage: ReturnType<typeof memoryStorage>;
  beforeEach(() => {
    storage = memoryStorage();
    vi.stubGlobal('localStorage', storage);
  });
  afterEach(() => vi.unstubAllGlobals());

  test.each(['not json', '[1,2]', 'null', '"text"'])('an unusable stored value %s reads as {}', (stored) => {
    storage.values.set(BOARD_LAST_VIEW_KEY, stored);
    expect(loadBoardLastViews()).toEqual({});
  });

  test('entries of vanished folders go; nothing is written when all stay', () => {
    storage.values.set(BOARD_LAST_VIEW_KEY, JSON.stringify({ 1: { itemId: 5, fullscreen: false }, 2: { itemId: 6, fullscreen: true } }));
    pruneBoardLastViews([1, 2, 3]);
    expect(storage.writes).toBe(0);
    pruneBoardLastViews([2]);
    expect(JSON.parse(storage.values.get(BOARD_LAST_VIEW_KEY)!)).toEqual({ 2: { itemId: 6, fullscreen: true } });
  });

  test.each([
    { stored: { 4: { itemId: 9, fullscreen: true } }, view: { itemId: 9, fullscreen: true } },
    { stored: { 4: { itemId: 9 } }, view: { itemId: 9, fullscreen: false } },
    { stored: { 4: { itemId: '9', fullscreen: true } }, view: null },
    { stored: { 4: 9 }, view: null },
    { stored: { 5: { itemId: 9, fullscreen: false } }, view: null },
  ])('the entry $stored reads for folder 4 as $view', ({ stored, view }) => {
    storage.values.set(BOARD_LAST_VIEW_KEY, JSON.stringify(stored));
    expect(getBoardLastView(4)).toEqual(view);
  });

  test('an entry is stored per folder and forgotten with null; forgetting nothing writes nothing', () => {
    setBoardLastView(4, { itemId: 9, fullscreen: false });
    setBoardLastView(7, { itemId: 2, fullscreen: true });
    expect(JSON.parse(storage.values.get(BOARD_LAST_VIEW_KEY)!)).toEqual({
      4: { itemId: 9, fullscreen: false },
      7: { itemId: 2, fullscreen: true },
    });
    setBoardLastView(4, null);
    expect(getBoardLastView(4)).toBeNull();
    const writes = storage.writes;
    setBoardLastView(4, null);
    expect(storage.writes).toBe(writes);
  });
});
