// The frame's decisions behind the board's requests, as plain functions of
// records: what a due-date change writes, how a deletion is asked, where a
// new card goes in the folder's order.
import type { ProjectItem } from '../data/dataApi';
import { displayTitle } from '../board/cardDisplay';

/** The patch for a due date left in the editor; null when nothing changes. */
export function dueDatePatch(item: ProjectItem, value: string): { due_date: string | null; start_date?: null } | null {
  const due = value === '' ? null : value;
  if (due === item.due_date) return null;
  // A start date after the new due date would break the order the data layer enforces.
  return due !== null && item.start_date !== null && item.start_date > due ? { due_date: due, start_date: null } : { due_date: due };
}

/** The question before deleting: one card by its name, several by their count. */
export function deleteQuestion(items: readonly ProjectItem[]): string {
  return items.length === 1 ? `'${displayTitle(items[0]!)}' 항목을 삭제할까요?` : `선택한 ${items.length}개 항목을 삭제할까요?`;
}

/** A new card goes after every card of the folder. */
export function nextSortOrder(items: readonly ProjectItem[]): number {
  return 1 + (items.length ? Math.max(...items.map((item) => item.sort_order)) : 0);
}

/** True when a patch changes nothing but the title or the text (the folder list need not reload). */
export function isTextOnlyPatch(patch: object): boolean {
  return Object.keys(patch).every((key) => key === 'title' || key === 'content');
}
