// What a card shows of its record: the display title, checklist progress and
// the creation date.
import { firstChecklistText, parseChecklist, type ChecklistEntry } from '../data/checklist';

export interface DisplayRecord {
  kind: string;
  title: string;
  content: string;
}

export const UNTITLED = '(제목 없음)';

/** A to-do is named by the first line of its first entry; else the title; else "(제목 없음)". */
export function displayTitle(item: DisplayRecord): string {
  if (item.kind === 'todo') {
    const first = firstChecklistText(item.content);
    if (first) return first;
  }
  return item.title || UNTITLED;
}

export interface ChecklistProgress {
  entries: ChecklistEntry[];
  done: number;
  /** 0 without entries. */
  percent: number;
}

/** A to-do's entries and how many are done; a memo has none. */
export function checklistProgress(item: DisplayRecord): ChecklistProgress {
  const entries = item.kind === 'todo' ? parseChecklist(item.content) : [];
  const done = entries.filter((entry) => entry.checked).length;
  return { entries, done, percent: entries.length ? (done / entries.length) * 100 : 0 };
}

/** The accessible name of a checklist entry's check box: the entry by its first line. */
export function entryCheckName(text: string): string {
  const first = text.split('\n')[0]!.trim();
  return first ? `할 일: ${first}` : '할 일';
}

/** The "YYYY-MM-DD" start of a timestamp; empty when it has none. */
export function createdDate(createdAt: string | null): string {
  return /^\d{4}-\d{2}-\d{2}/.exec(createdAt ?? '')?.[0] ?? '';
}
