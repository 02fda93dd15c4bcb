// The page's own writes in the vault, remembered by what was written: the
// SHA-256 of each text the page last wrote per path. When the watcher
// reports the path, the importer reads it and skips it only when it still
// holds exactly that text, so another editor's change, however soon after
// the page's write, is never taken for the page's own. A mark lives until
// the first report of its path: when that report finds other text (another
// editor wrote after the page) or no file, the mark goes too, so that the
// other editor writing the page's bytes back later (an undo) still counts
// as its change. Deletions and moves need no mark: the page drops their
// index rows, and a missing path without a row is nothing to the importer.
// A mark whose report never comes (the page was not listening yet, as
// during the start's first export) goes after SELF_WRITE_MAX_AGE_MS; a
// report after that reads a text that its index row already holds, which
// the importer passes over too.

/** Marks kept at most; the oldest go first (the watcher consumes them as it reports). */
export const SELF_WRITE_LIMIT = 20_000;

/** A mark's longest life: far beyond the watcher's report of a write, even on a busy machine. */
export const SELF_WRITE_MAX_AGE_MS = 60_000;

// Path → hash of the text the page last wrote there and when, oldest first.
const marks = new Map<string, { hash: string; at: number }>();
let pruning: ReturnType<typeof setTimeout> | undefined;

/** Drops the marks older than their life, and looks again when the oldest left is due. */
function pruneMarks(): void {
  pruning = undefined;
  const now = Date.now();
  for (const [rel, mark] of marks) {
    if (now - mark.at < SELF_WRITE_MAX_AGE_MS) {
      pruning = setTimeout(pruneMarks, mark.at + SELF_WRITE_MAX_AGE_MS - now);
      return;
    }
    marks.delete(rel);
  }
}

/** Remembers that the page is writing `hash`'s text at `rel`. */
export function markSelfWrite(rel: string, hash: string): void {
  marks.delete(rel);
  marks.set(rel, { hash, at: Date.now() });
  if (marks.size > SELF_WRITE_LIMIT) marks.delete(marks.keys().next().value!);
  pruning ??= setTimeout(pruneMarks, SELF_WRITE_MAX_AGE_MS);
}

/**
 * True when the text at `rel` (`hash`, null for a file that is gone) is the
 * one the page last wrote there. The report uses the mark up either way.
 */
export function isSelfWrite(rel: string, hash: string | null): boolean {
  const mark = marks.get(rel);
  if (mark === undefined) return false;
  marks.delete(rel);
  return mark.hash === hash && Date.now() - mark.at < SELF_WRITE_MAX_AGE_MS;
}
