// The list order of a folder's visible cards (by creation, change or title)
// and the accent colours that follow it. The order holds still while an
// editor is open, so that saving a card does not reshuffle the colours.
import type { OrderColumn } from '../data/dataApi';
import { FOLDER_COLOR_VARS } from './folderColors';

export type SortKey = 'created' | 'updated' | 'title';

export interface SortableRecord {
  id: number;
  title: string;
  created_at: string | null;
  updated_at: string | null;
}

export interface ListOrder {
  ids: number[];
  key: SortKey;
}

const koreanCollator = new Intl.Collator('ko');

const newestFirst = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

const compareBy: Record<SortKey, (a: SortableRecord, b: SortableRecord) => number> = {
  created: (a, b) => newestFirst(a.created_at ?? '', b.created_at ?? ''),
  updated: (a, b) => newestFirst(a.updated_at ?? a.created_at ?? '', b.updated_at ?? b.created_at ?? ''),
  title: (a, b) => koreanCollator.compare(a.title ?? '', b.title ?? ''),
};

/** The columns that the key orders by: what a card still to be read must bring for the colours to be right. */
export const ORDER_COLUMNS_OF: Record<SortKey, readonly OrderColumn[]> = {
  created: ['created_at'],
  updated: ['updated_at', 'created_at'],
  title: ['title'],
};

/** The cards in the order of the key; ties put the larger id first. */
export function sortCards<T extends SortableRecord>(cards: readonly T[], key: SortKey): T[] {
  const compare = compareBy[key];
  return [...cards].sort((a, b) => compare(a, b) || b.id - a.id);
}

/**
 * The next list order. While an editor is open and the key is unchanged the
 * previous order stays: gone cards drop out, new ones go in front.
 * Otherwise it is computed afresh.
 */
export function nextListOrder(
  previous: ListOrder | null,
  visible: readonly SortableRecord[],
  key: SortKey,
  editorOpen: boolean,
): ListOrder {
  let ids: number[];
  if (!previous || !editorOpen || previous.key !== key) {
    ids = sortCards(visible, key).map((card) => card.id);
  } else {
    const present = new Set(visible.map((card) => card.id));
    const kept = previous.ids.filter((id) => present.has(id));
    const known = new Set(kept);
    const added = sortCards(
      visible.filter((card) => !known.has(card.id)),
      key,
    ).map((card) => card.id);
    ids = [...added, ...kept];
  }
  // The same list keeps its identity, so what depends on it need not redraw.
  const unchanged =
    previous?.key === key && ids.length === previous.ids.length && ids.every((id, i) => id === previous.ids[i]);
  return unchanged ? previous! : { ids, key };
}

/** Accent colour of each card in the list order; cards outside it take the folder's colour. */
export function cardAccents(order: readonly number[]): Map<number, string> {
  return new Map(order.map((id, index) => [id, FOLDER_COLOR_VARS[index % FOLDER_COLOR_VARS.length]!]));
}

export function fallbackAccent(folderColor: string | null | undefined): string {
  return folderColor || 'var(--accent-blue)';
}
