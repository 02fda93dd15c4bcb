// Names of folders and items in the database, in vault file names and in front matter.

/** A uid: exactly 16 lowercase hexadecimal characters. Attachment ids have the same form. */
export const UID_PATTERN = /^[0-9a-f]{16}$/;

/** 16 lowercase hexadecimal characters from 8 cryptographically random bytes. */
export function newUid(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

export function isUid(value: unknown): value is string {
  return typeof value === 'string' && UID_PATTERN.test(value);
}
