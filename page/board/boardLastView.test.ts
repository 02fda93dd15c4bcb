// Pruning the per-folder board memory.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { BOARD_LAST_VIEW_KEY, loadBoardLastViews, pruneBoardLastViews } from './boardLastView';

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
});
