// Edits of a to-do's checklist in the card editor.
import type { ChecklistEntry } from '../data/checklist';

/** The typed text as one entry's text: lines trimmed, blank lines dropped. */
export function entryText(typed: string): string {
  return typed
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .join('\n');
}

/** The list with the typed text as a new unchecked entry on top; unchanged when the text is blank. */
export function addEntryOnTop(entries: readonly ChecklistEntry[], typed: string): ChecklistEntry[] {
  const text = entryText(typed);
  return text === '' ? [...entries] : [{ checked: false, text }, ...entries];
}

export function toggleEntry(entries: readonly ChecklistEntry[], index: number): ChecklistEntry[] {
  return entries.map((entry, i) => (i === index ? { ...entry, checked: !entry.checked } : entry));
}
