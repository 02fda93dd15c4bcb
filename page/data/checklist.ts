// The text form of a to-do card's checklist: one "- [x] text" line per entry,
// a line break inside an entry written as a line feed and two spaces.

export interface ChecklistEntry {
  checked: boolean;
  /** May hold line breaks. */
  text: string;
}

/** A checklist line: optional bullet, a box with a blank, x or X, at most one blank, then the text. */
export const CHECKLIST_LINE = /^\s*(?:[-*]\s*)?\[([ xX])\]\s?([^\r\n]*)$/;

const LEADING_BULLET = /^\s*[-*]\s+/;

/**
 * Reads a checklist text. Lines that are not in checklist form become open
 * entries, and an indented line continues the entry before it.
 */
export function parseChecklist(text: string): ChecklistEntry[] {
  const entries: ChecklistEntry[] = [];
  for (const rawLine of text.split('\n')) {
    // A body saved with CR LF line ends must keep its marks.
    const line = rawLine.endsWith('\r') ? rawLine.slice(0, -1) : rawLine;
    if (line.trim() === '') continue;
    const match = CHECKLIST_LINE.exec(line);
    if (match) {
      entries.push({ checked: match[1] !== ' ', text: match[2] });
    } else if (/^\s/.test(line) && entries.length > 0) {
      entries[entries.length - 1].text += '\n' + line.trim();
    } else {
      entries.push({ checked: false, text: line.replace(LEADING_BULLET, '').trim() });
    }
  }
  return entries;
}

export function serializeChecklist(entries: readonly ChecklistEntry[]): string {
  return entries
    .map((entry) => `- [${entry.checked ? 'x' : ' '}] ${entry.text.replace(/\n/g, '\n  ')}`)
    .join('\n');
}

/** True when there is at least one entry and every entry is checked. */
export function isChecklistDone(entries: readonly ChecklistEntry[]): boolean {
  return entries.length > 0 && entries.every((entry) => entry.checked);
}

/** The first line of the first entry's text; empty when there is no entry. */
export function firstChecklistText(text: string): string {
  const [first] = parseChecklist(text);
  return first ? first.text.split('\n')[0] : '';
}
