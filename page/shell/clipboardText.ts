// Clipboard text for the page: the shell's clipboard first, then the browser's.
import { readText } from '../platform/clipboard';
import { isNativeShell } from './platformFlags';

/** The clipboard's text; "" when neither source can be read. Never rejects. */
export async function readClipboardText(): Promise<string> {
  if (isNativeShell) {
    try {
      return await readText();
    } catch {
      // Fall back to the browser clipboard below.
    }
  }
  try {
    return (await globalThis.navigator?.clipboard?.readText()) ?? '';
  } catch {
    return '';
  }
}
