// The colours of folders: ten theme colours handed out in tree order, active
// folders first, so that neighbouring folders differ.
import { buildFolderTree, treeOrder, type FolderNode } from './folderTree';

export const FOLDER_COLOR_VARS: readonly string[] = Array.from({ length: 10 }, (_, index) => `var(--folder-color-${index})`);

/** Folder id → colour value; the count runs on through the inactive folders after the active tree. */
export function assignFolderColors(folders: readonly FolderNode[]): Map<number, string> {
  const colors = new Map<number, string>();
  treeOrder(buildFolderTree(folders)).forEach((folder, index) => {
    colors.set(folder.id, FOLDER_COLOR_VARS[index % FOLDER_COLOR_VARS.length]!);
  });
  return colors;
}
