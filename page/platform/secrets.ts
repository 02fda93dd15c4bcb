// Secret settings at rest: the shell seals them with a key of the user's that
// never reaches the page. The program's own commands offer no such thing, so
// this goes through the shell's "secrets" plugin.
import { invoke } from './ipc';

/** The protected form of `plain`, for storing. */
export function protectSecret(plain: string): Promise<string> {
  return invoke<string>('plugin:secrets|protect', { value: plain });
}

/**
 * The plain value of a stored secret. A value stored before protection existed
 * comes back as it is; a protected value that cannot be opened (damaged, or
 * sealed with another user's key) rejects with the shell's message.
 */
export function unprotectSecret(stored: string): Promise<string> {
  return invoke<string>('plugin:secrets|unprotect', { value: stored });
}
