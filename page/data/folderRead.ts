// A folder's contents read ahead. The frame starts the read at the moment a
// folder is picked, so that the database works while the board's first
// frame is built; the board's first load then takes that read instead of
// starting its own. A read not taken by the end of the task that started it
// is dropped, so a board never draws rows older than its own opening.
import { getProjectItems, type ProjectContents } from './items';

let ahead: { folderId: number; contents: Promise<ProjectContents> } | null = null;

/** Starts reading the folder's contents for a board about to open. */
export function readFolderAhead(folderId: number): void {
  const entry = { folderId, contents: getProjectItems(folderId) };
  // A failure reaches whoever takes the read; untaken, it is nobody's.
  entry.contents.catch(() => undefined);
  ahead = entry;
  setTimeout(() => {
    if (ahead === entry) ahead = null;
  }, 0);
}

/** The folder's contents: the read started ahead for this folder when there is one, else a new read. */
export function loadFolderContents(folderId: number): Promise<ProjectContents> {
  const taken = ahead;
  ahead = null;
  return taken?.folderId === folderId ? taken.contents : getProjectItems(folderId);
}
