// The folder list of the first screen, read at the end of the boot's head
// (after a pending vault reset) so that the layout's first render already
// shows it: one render and one layout to the drawn sidebar in place of a
// loading frame, a query and a second render. The layout takes it once; when
// the read failed, the layout loads the list itself and shows the error.
import { dataApi, type Project } from '../data/dataApi';

let read: Project[] | undefined;

/** Reads the folder list for the first render. Never rejects. */
export async function readFirstFolders(): Promise<void> {
  try {
    read = (await dataApi.getProjects()).projects;
  } catch {
    read = undefined;
  }
}

/** The list read for the first render, once: undefined afterwards, and when none was read. */
export function takeFirstFolders(): Project[] | undefined {
  const taken = read;
  read = undefined;
  return taken;
}
