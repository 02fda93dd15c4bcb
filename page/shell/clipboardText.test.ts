// Clipboard text: the shell's first, then the browser's, and "" when neither answers.
import { afterAll, afterEach, describe, expect, test, vi } from 'vitest';
import { installFakeShell } from '../../tests/support/fakeShell';

const shell = installFakeShell();
afterAll(() => shell.uninstall());
afterEach(() => vi.unstubAllGlobals());

function browserClipboard(read: () => Promise<string>) {
  vi.stubGlobal('navigator', { clipboard: { readText: read } });
}

describe('readClipboardText', async () => {
  const { readClipboardText } = await import('./clipboardText');

  test('inside the shell the shell clipboard answers', async () => {
    shell.handle('plugin:clipboard-manager|read_text', () => '회의 준비');
    browserClipboard(async () => 'browser');
    await expect(readClipboardText()).resolves.toBe('회의 준비');
  });

  test('a failing shell clipboard falls back to the browser clipboard', async () => {
    shell.handle('plugin:clipboard-manager|read_text', () => {
      throw new Error('The clipboard does not hold text');
    });
    browserClipboard(async () => 'from the browser');
    await expect(readClipboardText()).resolves.toBe('from the browser');
  });

  test('both failing answer an empty text', async () => {
    shell.handle('plugin:clipboard-manager|read_text', () => {
      throw new Error('no clipboard');
    });
    browserClipboard(() => Promise.reject(new DOMException('denied', 'NotAllowedError')));
    await expect(readClipboardText()).resolves.toBe('');
  });
});
