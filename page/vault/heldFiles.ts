// The one rule by which the program deletes a file of the vault that stands
// for a row (an item's or a folder's file at a path it no longer needs): only
// when the file's text is held elsewhere. Held means the text is exactly
// what the program itself last wrote or imported at that path (the index's
// hash, a version the database already had and has gone past), or what the
// file kept in its place holds. What a rename cut short leaves behind is
// such a file; a copy that another tool edited is not, and stays.
//
// The check is made at the moment of deleting: the native side reads the
// file again and compares it in the same step as it deletes (or moves, or
// writes over it), so another program's save that came after the program
// read the file is never lost. A file found changed is read again as the
// outside edit it is (readAgain.ts).
import { vaultDeleteDirHeld, vaultDeleteHeldMany } from './commands';
import { dirsBelowNotes, uidFromName } from './names';
import { readAgain } from './readAgain';
import { readFiles } from './readFiles';
import { deleteVaultIndexMany, deleteVaultIndexUnder, indexEntriesUnder } from './vaultIndex';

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

/** Files that were not what the program read when it came to act on them: left as they are, and read again. */
export function changedSinceRead(rels: readonly string[]): void {
  for (const rel of rels) console.warn(`[vault] 읽은 뒤 바뀐 파일이라 그대로 두고 다시 읽음: ${rel}`);
  readAgain(rels);
}

/** Deletes the held ones; answers those left, not yet told of. */
function deleteHeld(files: readonly HeldFile[]): Promise<string[]> {
  // No file is what null stands for in a deletion: a missing one needs nothing.
  return vaultDeleteHeldMany(files.map(({ rel, held }) => ({ rel, held: held.filter((hash) => hash !== null) })));
}

function leftStanding(rels: readonly string[]): void {
  for (const rel of rels) console.warn(`[vault] 다른 곳에 없는 텍스트라 지우지 않음: ${rel}`);
  readAgain(rels);
}

/**
 * Deletes each file that holds one of its held texts (a file already gone
 * needs nothing); answers the paths left standing, whose text is held
 * nowhere else. Each one left is logged and read again.
 */
export async function deleteHeldFiles(files: readonly HeldFile[]): Promise<string[]> {
  const left = await deleteHeld(files);
  leftStanding(left);
  return left;
}

/**
 * The files no longer stand for their rows: each held one is deleted
 * (deleteHeldFiles) and every one loses its index row, so that one left
 * standing is read again as a file of its own. Answers the paths left standing.
 */
export async function dropHeldFiles(files: readonly HeldFile[]): Promise<string[]> {
  const left = await deleteHeld(files);
  await deleteVaultIndexMany(files.map((file) => file.rel));
  leftStanding(left);
  return left;
}

/**
 * A folder's directory no longer stands for its rows: it goes with every
 * file below it whose text is what the program last wrote or imported
 * there, and every index row below it goes; a file held nowhere else (saved
 * into since, or never read) stays, with the directories that hold it, and
 * is read again as a file of its own. Answers the uids that stay with it:
 * those of its indexed files and of the folders whose directories hold it.
 */
export async function dropHeldDir(dir: string): Promise<Set<string>> {
  const known = await indexEntriesUnder(dir);
  const held = Object.fromEntries(known.map((row) => [row.rel_path, row.last_hash === null ? [] : [row.last_hash]]));
  const left = await vaultDeleteDirHeld(dir, held);
  await deleteVaultIndexUnder(dir);
  leftStanding(left);
  const stayed = new Set(left);
  return new Set([
    ...known.filter((row) => stayed.has(row.rel_path)).map((row) => row.uid),
    ...left.flatMap((rel) => dirsBelowNotes(rel, 1).flatMap((name) => uidFromName(name) ?? [])),
  ]);
}
