// The page's own writes in the vault, remembered by what was written: the
// SHA-256 of each text the page last wrote per path. When the watcher
// reports the path, the importer reads it and skips it only when it still
// holds exactly that text, so another editor's change, however soon after
// the page's write, is never taken for the page's own. Deletions and moves
// need no mark: the page drops their index rows, and a missing path without
// a row is nothing to the importer.

/** Marks kept at most; the oldest go first (the watcher consumes them as it reports). */
export const SELF_WRITE_LIMIT = 20_000;

// Path → hash of the text the page last wrote there, oldest first.
const marks = new Map<string, string>();

/** Remembers that the page is writing `hash`'s text at `rel`. */
export function markSelfWrite(rel: string, hash: string): void {
  marks.delete(rel);
  marks.set(rel, hash);
  if (marks.size > SELF_WRITE_LIMIT) marks.delete(marks.keys().next().value!);
}

/**
 * True when the text at `rel` is the one the page last wrote there; the mark
 * is then used up, so a later outside write of the same text counts again.
 */
export function isSelfWrite(rel: string, hash: string): boolean {
  if (marks.get(rel) !== hash) return false;
  marks.delete(rel);
  return true;
}
