// Copying text from the board to the system clipboard. The shell grants the
// page no clipboard write, and its web view refuses the asynchronous
// clipboard API; a copy command on a hidden text field, run while the user's
// click still counts, does reach it. A failed copy is ignored: the user can
// simply try again.

/** Copies the text; answers whether it reached the clipboard. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return copyBySelection(text);
  }
}

function copyBySelection(text: string): boolean {
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const field = document.createElement('textarea');
  field.value = text;
  field.readOnly = true;
  field.style.cssText = 'position: fixed; left: -10000px; top: 0; opacity: 0';
  document.body.append(field);
  field.select();
  try {
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    field.remove();
    focused?.focus();
  }
}
