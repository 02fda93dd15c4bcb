// The vault as the tests that disturb the program see it from outside: its
// memo files, and waiting for what the program has yet to write.
import { readdirSync } from 'node:fs';
import { join, relative } from 'node:path';

/** Every memo file of the vault, relative to it (folder notes and temporary ".part" files are not memo files). */
export function memoFiles(vault: string): string[] {
  return readdirSync(join(vault, 'notes'), { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith('.md') && entry.name !== '_folder.md')
    .map((entry) => relative(vault, join(entry.parentPath, entry.name)));
}

/** Waits until `check` holds; a timeout's error ends with the program's last output when `output` is given. */
export async function until(what: string, check: () => boolean, timeoutMs = 30_000, output?: () => string): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${output ? `\n--- program output ---\n${output().slice(-3000)}` : ''}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
