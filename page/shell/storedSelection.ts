// The selected folder, remembered on this device across starts.

export const SELECTED_FOLDER_KEY = 'task_selected_project';

/** The remembered folder id, or null. */
export function readSelectedFolder(): number | null {
  try {
    const stored = globalThis.localStorage?.getItem(SELECTED_FOLDER_KEY);
    return stored && /^\d+$/.test(stored) ? Number(stored) : null;
  } catch {
    return null;
  }
}

export function writeSelectedFolder(id: number): void {
  try {
    globalThis.localStorage?.setItem(SELECTED_FOLDER_KEY, String(id));
  } catch {
    // Only the memory across starts is lost.
  }
}
