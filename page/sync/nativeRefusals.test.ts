// The refusal texts the sync engine decides on are the native side's own.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { isAlreadyStored, isRefusedForGood, NATIVE_MESSAGES } from './nativeRefusals';

describe('native refusals', () => {
  test('the page holds exactly the texts of the native header', () => {
    const header = readFileSync(new URL('../../src/vault/VaultMessages.h', import.meta.url), 'utf8');
    const native = Object.fromEntries(
      [...header.matchAll(/inline const QString (\w+) = QStringLiteral\("([^"\\]*)"\);/g)].map(([, name, text]) => [name, text]),
    );
    expect(Object.keys(native).length).toBeGreaterThan(0);
    expect(native).toEqual(NATIVE_MESSAGES);
  });

  test.each([
    [`${NATIVE_MESSAGES.InvalidVaultPath}: ../x.md`, true, false],
    [`${NATIVE_MESSAGES.InvalidAttachmentPath}: not-a-month/x.png`, true, false],
    [NATIVE_MESSAGES.ImageTooLarge, true, false],
    [NATIVE_MESSAGES.AttachmentExists, false, true],
    ['파일 쓰기 실패: No space left on device', false, false],
  ])('%s: for good %s, stored %s', (text, forGood, stored) => {
    expect([isRefusedForGood(text), isAlreadyStored(text)]).toEqual([forGood, stored]);
  });
});
