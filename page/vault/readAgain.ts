// Paths for the importer to read again: files that the program meant to
// delete or move, or to write over, but found changed since it read them,
// at the moment of acting (another program saved into them meanwhile). The
// watcher reports such a save too, but its report may have been applied
// before the act looked, while the file was still what the program knew;
// read again, it comes in as the outside edit it is. The importer's watcher
// takes them while it listens (watcher.ts); before that, the start's
// reconcile finds such files unindexed or changed.

let reader: ((rels: readonly string[]) => void) | undefined;

/** Has the importer read these paths again soon. */
export function readAgain(rels: readonly string[]): void {
  if (rels.length > 0) reader?.(rels);
}

/** The importer's watcher takes the paths from here while it listens; undefined when it stops. */
export function takePathsToReadAgain(handler: ((rels: readonly string[]) => void) | undefined): void {
  reader = handler;
}
