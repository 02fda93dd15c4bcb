// Names of folders and items in the database, in vault file names and in front matter.

/** 16 lowercase hexadecimal characters from 8 cryptographically random bytes. */
export function newUid(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}
