// Copying a chat answer: its markdown as plain text and its rendered HTML, so
// that pasting into a rich editor keeps the formatting.
import { copyText } from '../../board/clipboard';
import { renderMarkdown } from '../../editor/renderMarkdown';

/** Puts both forms on the clipboard when the platform can, else the plain text; rejects when nothing reached it. */
export async function copyAnswer(markdown: string): Promise<void> {
  if (typeof ClipboardItem !== 'undefined' && typeof navigator.clipboard?.write === 'function') {
    try {
      await navigator.clipboard.write([
        new ClipboardItem({
          'text/plain': new Blob([markdown], { type: 'text/plain' }),
          'text/html': new Blob([renderMarkdown(markdown)], { type: 'text/html' }),
        }),
      ]);
      return;
    } catch {
      // The web view may refuse rich writes; plain text below.
    }
  }
  if (!(await copyText(markdown))) throw new Error('클립보드에 복사하지 못했습니다');
}
