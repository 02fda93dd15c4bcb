// The page's own writes, deletions and moves in the vault, remembered for a
// few seconds so that the importer does not bring them back when the
// watcher reports them (about 500 ms later).

/** How long a mark counts, several times the watcher's 500 ms debounce. */
export const SELF_WRITE_MS = 3000;

// Path → time of the last mark, oldest first.
const marks = new Map<string, number>();

export function markSelfWrite(rel: string): void {
  marks.delete(rel);
  marks.set(rel, Date.now());
}

/** True when the path, or a directory above it, was marked within the last 3 s. Expired marks are dropped. */
export function isSelfWrite(rel: string): boolean {
  const now = Date.now();
  for (const [path, time] of marks) {
    if (now - time > SELF_WRITE_MS) {
      marks.delete(path);
      continue;
    }
    if (rel === path || rel.startsWith(`${path}/`)) return true;
  }
  return false;
}
