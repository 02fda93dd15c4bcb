// The native vault's refusals that decide what sync does with a remote file,
// as the native side words them (src/vault/VaultMessages.h; a test compares
// the two). The engine tells them apart by these constants, never by texts of
// its own, so rewording a message on both sides changes nothing here.
export const NATIVE_MESSAGES = {
  InvalidVaultPath: '잘못된 vault 경로입니다',
  InvalidSavePath: '잘못된 저장 경로입니다',
  InvalidFileName: '잘못된 파일명입니다',
  InvalidAttachmentPath: '잘못된 첨부 경로입니다',
  EmptyFile: '빈 파일은 저장할 수 없습니다',
  ImageTooLarge: '이미지가 너무 큽니다 (최대 50MB)',
  AttachmentExists: '동일한 이름의 첨부가 이미 존재합니다',
} as const;

/** Refusals of a path or a body: the same file fails the same way every time. */
const REFUSED_FOR_GOOD = [
  NATIVE_MESSAGES.InvalidVaultPath,
  NATIVE_MESSAGES.InvalidSavePath,
  NATIVE_MESSAGES.InvalidFileName,
  NATIVE_MESSAGES.InvalidAttachmentPath,
  NATIVE_MESSAGES.EmptyFile,
  NATIVE_MESSAGES.ImageTooLarge,
];

/** A failure that no retry will mend (the native side answers its text, maybe with the path after it). */
export function isRefusedForGood(error: unknown): boolean {
  return REFUSED_FOR_GOOD.some((text) => String(error).includes(text));
}

/** The attachment store refused a second upload of the same path: the file is there already. */
export function isAlreadyStored(error: unknown): boolean {
  return String(error).includes(NATIVE_MESSAGES.AttachmentExists);
}
