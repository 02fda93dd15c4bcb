// Checks that run before a change is written; their messages reach the user unchanged.
import { isCalendarDate } from '../text/calendarDate';
import { getProjectRow } from './queries';

/**
 * Fails when the parent chain is broken, or when `folderId` (an existing
 * folder being moved) lies on it. Without `folderId` only the chain is checked.
 */
export async function assertNotOwnDescendant(parentId: number, folderId?: number | null): Promise<void> {
  let current: number | null = parentId;
  while (current !== null) {
    if (current === folderId) throw new Error('Folder cannot be nested under its own descendant');
    const folder = await getProjectRow(current);
    if (!folder) throw new Error(`Parent folder ${current} not found`);
    current = (folder.parent_id as number | null) ?? null;
  }
}

/** Dates are compared as stored text: YYYY-MM-DD sorts correctly. */
export function assertDateOrder(start: unknown, due: unknown): void {
  if (start && due && String(start) > String(due)) {
    throw new Error('start_date must not be after due_date');
  }
}

const DATE_FIELD_NAMES = { start_date: '시작일', due_date: '마감일' } as const;

/**
 * Fails for a start or due date that is given (not null) and is not a
 * "YYYY-MM-DD" day of the calendar. `stored` holds the row's values: a value
 * written back unchanged passes, so a date stored before is no obstacle to
 * saving the rest of the item.
 */
export function assertCalendarDates(fields: { start_date?: unknown; due_date?: unknown }, stored: Partial<Record<keyof typeof DATE_FIELD_NAMES, unknown>> = {}): void {
  for (const key of ['start_date', 'due_date'] as const) {
    const value = fields[key];
    if (value === undefined || value === null || value === stored[key] || isCalendarDate(value)) continue;
    throw new Error(`${DATE_FIELD_NAMES[key]} '${String(value)}'은(는) 올바른 날짜가 아닙니다 (YYYY-MM-DD)`);
  }
}
