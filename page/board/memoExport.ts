// Printing a memo and saving it as a PNG image: the image's file name, the
// print call the platform wants, and rendering an image layout into a PNG
// that is saved where the user chooses (or downloaded outside the shell).
import { save } from '../platform/dialog';
import { invoke, isNativeShell } from '../platform/ipc';
import { toBase64 } from '../text/bytes';

/** A memo as the print and image layouts show it. */
export interface MemoJob {
  title: string;
  content: string;
}

const UNSAFE_IN_FILE_NAMES = /[\\/:*?"<>|]/g;

/** The offered file name: the title ("메모" when empty) with characters no file system takes replaced by "_". */
export function imageFileName(title: string): string {
  return `${(title || '메모').replace(UNSAFE_IN_FILE_NAMES, '_')}.png`;
}

/** Prints the page (whose print styles show only the print layout); on a Mac the shell prints the web view. */
export async function printPage(): Promise<void> {
  if (isNativeShell && navigator.userAgent.includes('Mac')) {
    try {
      await invoke('print_webview');
      return;
    } catch {
      // The web view's own print is the fallback.
    }
  }
  window.print();
}

/**
 * Renders `layout` into a PNG (twice its size, on white) and saves it. Answers
 * without saving when the save dialog is cancelled or `stillWanted` turns
 * false between the steps; rejects with the reason of a failure.
 */
export async function exportImage(layout: HTMLElement, fileName: string, stillWanted: () => boolean): Promise<void> {
  const { default: html2canvas } = await import('html2canvas-pro');
  if (!stillWanted()) return;
  const canvas = await html2canvas(layout, { scale: 2, backgroundColor: '#ffffff', useCORS: true });
  const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!png || png.size === 0) throw new Error('PNG 인코딩 실패');
  if (!stillWanted()) return;
  if (!isNativeShell) {
    download(png, fileName);
    return;
  }
  const path = await save({ defaultPath: fileName, filters: [{ name: 'PNG 이미지', extensions: ['png'] }] });
  if (path === null || !stillWanted()) return;
  await invoke('save_binary_file', { path, dataBase64: toBase64(new Uint8Array(await png.arrayBuffer())) });
}

function download(png: Blob, fileName: string): void {
  const url = URL.createObjectURL(png);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  URL.revokeObjectURL(url);
}
