// Reading key presses the way the frame's window-level listeners need them.

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The letter a press names: its key on a latin layout, else the physical key (a Korean layout gives "ㄹ" for F). */
export function pressedLetter(press: KeyPress): string {
  if (/^[a-z]$/i.test(press.key)) return press.key.toLowerCase();
  const physical = /^Key([A-Z])$/.exec(press.code ?? '');
  return physical ? physical[1]!.toLowerCase() : press.key.toLowerCase();
}

/** Ctrl or Cmd held, neither Alt nor Shift. */
export function isCommandPress(press: KeyPress): boolean {
  return (press.ctrlKey || press.metaKey) && !press.altKey && !press.shiftKey;
}

/** No modifier at all. */
export function isPlainPress(press: KeyPress): boolean {
  return !press.ctrlKey && !press.metaKey && !press.altKey && !press.shiftKey;
}

/** True for keys typed into an input, a text area, the code editor or any editable element. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target.closest('.cm-editor, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]') !== null;
}
