// The editor whose "select all" the window's Ctrl/Cmd+A reaches when the
// keyboard focus is outside any input: the one focused last.

let activeSelectAll: (() => void) | null = null;

/** Makes `selectAll` the active one. */
export function registerActiveEditor(selectAll: () => void): void {
  activeSelectAll = selectAll;
}

/** Forgets `selectAll` if it is still the active one. */
export function unregisterActiveEditor(selectAll: () => void): void {
  if (activeSelectAll === selectAll) activeSelectAll = null;
}

/** Selects the whole text of the active editor; false when there is none. */
export function selectAllInActiveEditor(): boolean {
  if (!activeSelectAll) return false;
  activeSelectAll();
  return true;
}
