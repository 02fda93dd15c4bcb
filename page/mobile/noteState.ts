// What the mobile note editor decides from its typed state: whether anything
// differs from the stored item, and whether a freshly made card is still blank.
import type { ProjectItem } from '../data/dataApi';
import type { KeyboardEvent } from 'react';

export interface NoteDraft {
  item: ProjectItem | null;
  title: string;
  content: string;
  /** "" for none. */
  startDate: string;
  dueDate: string;
  addLine: string;
}

export function isNoteDirty({ item, title, content, startDate, dueDate }: NoteDraft): boolean {
  if (!item) return false;
  if (title !== item.title || content !== item.content) return true;
  if (item.kind !== 'todo') return false;
  return (startDate || null) !== item.start_date || (dueDate || null) !== item.due_date;
}

export function isBlankFresh(fresh: boolean, { title, content, addLine }: NoteDraft): boolean {
  return fresh && title.trim() === '' && content.trim() === '' && addLine.trim() === '';
}

/** Tab without Shift puts a tab character in place of the selection; any other key is left alone. */
export function insertTabInTextarea(event: KeyboardEvent<HTMLTextAreaElement>, setText: (text: string) => void): void {
  if (event.key !== 'Tab' || event.shiftKey) return;
  event.preventDefault();
  const area = event.currentTarget;
  const { selectionStart, selectionEnd, value } = area;
  const next = `${value.slice(0, selectionStart)}\t${value.slice(selectionEnd)}`;
  area.value = next;
  area.setSelectionRange(selectionStart + 1, selectionStart + 1);
  setText(next);
}
