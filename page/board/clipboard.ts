// Copying text from the board: the browser's clipboard (the shell grants
// the page no clipboard write). Failures are ignored, as a copy is a
// convenience the user can repeat.

export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
