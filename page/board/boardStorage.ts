// The board's per-device settings in local storage: the zoom, whether the
// live-search panel is collapsed, and the list order's sort key. Storage
// failures only lose the setting.
import { clampZoom } from './geometry';
import type { OrderColumn } from '../data/dataApi';
import { ORDER_COLUMNS_OF, type SortKey } from './cardOrder';

const ZOOM_KEY = 'task_board_zoom';
const SEARCH_COLLAPSED_KEY = 'zq_search_collapsed';
const STACK_SORT_KEY = 'task_stack_sort';

function read(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // A full or blocked storage only forgets the setting.
  }
}

/** The stored zoom held in range; 1 when missing or not a number. */
export function loadZoom(): number {
  const stored = read(ZOOM_KEY);
  const zoom = stored === null || stored.trim() === '' ? NaN : Number(stored);
  return Number.isFinite(zoom) ? clampZoom(zoom) : 1;
}

export function saveZoom(zoom: number): void {
  write(ZOOM_KEY, String(zoom));
}

/** The live-search panel starts collapsed; only a stored "0" expands it. */
export function loadSearchCollapsed(): boolean {
  return read(SEARCH_COLLAPSED_KEY) !== '0';
}

export function saveSearchCollapsed(collapsed: boolean): void {
  write(SEARCH_COLLAPSED_KEY, collapsed ? '1' : '0');
}

export function loadStackSort(): SortKey {
  const stored = read(STACK_SORT_KEY);
  return stored === 'updated' || stored === 'title' ? stored : 'created';
}

export function saveStackSort(key: SortKey): void {
  write(STACK_SORT_KEY, key);
}

/** The columns the stored sort key orders by: what a board reads of every card before any body. */
export function loadOrderColumns(): readonly OrderColumn[] {
  return ORDER_COLUMNS_OF[loadStackSort()];
}
