// The one rule by which the program deletes a file of the vault that stands
// for a row (an item's or a folder's file at a path it no longer needs): only
// when the file's text is held elsewhere. Held means the text is exactly
// what the program itself last wrote or imported at that path (the index's
// hash, a version the database already had and has gone past), or what the
// file kept in its place holds. What a rename cut short leaves behind is
// such a file; a copy that another tool edited is not, and stays.
import { vaultDeleteMany } from './commands';
import { readFiles } from './readFiles';
import { deleteVaultIndexMany } from './vaultIndex';

/** A file's state now: the hash of its text, gone, or unreadable (never deleted). */
export type FileState = { hash: string } | 'gone' | 'unreadable';

/** Each file's state now, read in one call. */
export async function fileStates(rels: readonly string[]): Promise<Map<string, FileState>> {
  const read = await readFiles(rels);
  const states = new Map<string, FileState>(read.missing.map((rel) => [rel, 'gone']));
  for (const { rel } of read.failed) states.set(rel, 'unreadable');
  for (const entry of read.entries) states.set(entry.rel, { hash: entry.hash });
  return states;
}

/** A file the program means to delete, and the hashes of the texts held elsewhere that it may hold. */
export interface HeldFile {
  rel: string;
  held: readonly (string | null)[];
}

/**
 * Deletes each file that holds one of its held texts (a file already gone
 * needs nothing); answers the paths left standing, whose text is held
 * nowhere else. Each one left is logged.
 */
export async function deleteHeldFiles(files: readonly HeldFile[]): Promise<string[]> {
  if (files.length === 0) return [];
  const states = await fileStates(files.map((file) => file.rel));
  const doomed: string[] = [];
  const left: string[] = [];
  for (const { rel, held } of files) {
    const state = states.get(rel)!;
    if (state === 'gone') continue;
    if (state !== 'unreadable' && held.includes(state.hash)) doomed.push(rel);
    else left.push(rel);
  }
  await vaultDeleteMany(doomed);
  for (const rel of left) console.warn(`[vault] 다른 곳에 없는 텍스트라 지우지 않음: ${rel}`);
  return left;
}

/**
 * The files no longer stand for their rows: each held one is deleted
 * (deleteHeldFiles) and every one loses its index row, so that one left
 * standing is read as a file of its own. Answers the paths left standing.
 */
export async function dropHeldFiles(files: readonly HeldFile[]): Promise<string[]> {
  const left = await deleteHeldFiles(files);
  await deleteVaultIndexMany(files.map((file) => file.rel));
  return left;
}
