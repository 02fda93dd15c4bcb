// A folder's outline read ahead. The frame starts the read at the moment a
// folder is picked, so that the database works while the board's first
// frame is built; the board's first load then takes that read instead of
// starting its own. A read not taken by the end of the task that started it
// is dropped, so a board never draws rows older than its own opening.
import { getFolderOutline, type FolderOutline } from './items';
import type { OrderColumn } from './queries';

let ahead: { folderId: number; columns: string; outline: Promise<FolderOutline> } | null = null;

/** Starts reading the folder's outline, with the order columns given, for a board about to open. */
export function readFolderAhead(folderId: number, orderColumns: readonly OrderColumn[]): void {
  const entry = { folderId, columns: orderColumns.join(), outline: getFolderOutline(folderId, orderColumns) };
  // A failure reaches whoever takes the read; untaken, it is nobody's.
  entry.outline.catch(() => undefined);
  ahead = entry;
  setTimeout(() => {
    if (ahead === entry) ahead = null;
  }, 0);
}

/** The folder's outline: the read started ahead for this folder and these columns when there is one, else a new read. */
export function loadFolderOutline(folderId: number, orderColumns: readonly OrderColumn[]): Promise<FolderOutline> {
  const taken = ahead;
  ahead = null;
  return taken?.folderId === folderId && taken.columns === orderColumns.join()
    ? taken.outline
    : getFolderOutline(folderId, orderColumns);
}
