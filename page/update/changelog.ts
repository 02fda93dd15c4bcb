// The server's change history: parsing its JSON forms into entries, joining
// entries of one version, and fetching it. Pure except fetchChangelog.
import { fetch } from '../platform/http';

export interface ChangelogEntry {
  version: string;
  date: string | null;
  lines: string[];
}

/** Entries, or a text when the server answers something other than JSON. */
export type Changelog = ChangelogEntry[] | string;

const LIST_KEYS = ['commits', 'entries', 'changelog', 'items', 'versions'];
const VERSION_KEYS = ['version', 'tag'];
const DATE_KEYS = ['date', 'uploadedAt', 'pubDate', 'pub_date', 'createdAt'];
const LINE_KEYS = ['summary', 'changes', 'notes', 'message', 'description', 'body', 'subject'];
const BULLET = /^[-*•]\s*/;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The first of `keys` whose value is a text that is not blank, trimmed; numbers count as missing. */
export function firstNonBlank(object: Record<string, unknown>, keys: string[]): string | null {
  for (const key of keys) {
    const value = object[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return null;
}

/** The lines of an entry from the first key that holds any. */
export function changelogLines(element: Record<string, unknown>): string[] {
  for (const key of LINE_KEYS) {
    const value = element[key];
    if (Array.isArray(value)) {
      const lines = value.map((item) => String(item).trim()).filter((line) => line !== '');
      if (lines.length > 0) return lines;
    } else if (typeof value === 'string' && value.trim() !== '') {
      // The bullet goes only when it is the line's first character.
      return value
        .split('\n')
        .map((line) => line.replace(BULLET, '').trim())
        .filter((line) => line !== '');
    }
  }
  return [];
}

/** The entries of a changelog value, or null when it holds none. */
export function parseChangelog(value: unknown): ChangelogEntry[] | null {
  let list: unknown[] | undefined;
  if (Array.isArray(value)) list = value;
  else if (isRecord(value)) list = LIST_KEYS.map((key) => value[key]).find(Array.isArray);
  if (!list) return null;
  const entries: ChangelogEntry[] = [];
  for (const element of list) {
    if (!isRecord(element)) continue;
    const version = firstNonBlank(element, VERSION_KEYS);
    if (version === null) continue;
    entries.push({ version, date: firstNonBlank(element, DATE_KEYS), lines: changelogLines(element) });
  }
  return entries.length > 0 ? entries : null;
}

/** Joins entries of one version into the first, in the order of first appearance. */
export function mergeChangelog(entries: ChangelogEntry[]): ChangelogEntry[] {
  const byVersion = new Map<string, ChangelogEntry>();
  for (const entry of entries) {
    const first = byVersion.get(entry.version);
    if (!first) {
      byVersion.set(entry.version, { ...entry, lines: [...entry.lines] });
      continue;
    }
    if (first.date === null) first.date = entry.date;
    for (const line of entry.lines) if (!first.lines.includes(line)) first.lines.push(line);
  }
  return [...byVersion.values()];
}

/** The change history of `server` ("{server}/api/changelog"); rejects with an Error on failure. */
export async function fetchChangelog(server: string): Promise<Changelog> {
  const response = await fetch(`${server}/api/changelog`, { connectTimeout: 10_000, idleTimeout: 30_000 });
  if (!response.ok) throw new Error(`변경 이력 조회 실패 (HTTP ${response.status})`);
  const text = await response.text();
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return text.trim();
  }
  const entries = parseChangelog(value);
  return entries ? mergeChangelog(entries) : [];
}
