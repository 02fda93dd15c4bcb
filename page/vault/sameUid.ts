// Files of the vault that name one uid: a memo copied in a file manager, a
// copy edited before the program saw it, two files brought in at once by a
// file-syncing tool, a folder directory copied, a rename cut short. The
// importer asks here what a file at a path not indexed for its uid is
// (decideClaim in planImport.ts), removes the uid's other files once one
// stands for it (only those whose text is held elsewhere, heldFiles.ts), and
// makes a copy with other text a row of its own: a new uid written into the
// copy's name and front matter. Nothing here writes the database.
import type { Row } from '../data/records';
import { wholeText, type TextInParts } from '../text/textParts';
import { vaultRename, vaultRenameHeld, vaultWrite, vaultWriteHeld, type VaultFileEntry, type VaultFileMeta } from './commands';
import { currentItemPath, folderDirPath } from './export';
import { changedSinceRead, deleteHeldFiles, fileStates } from './heldFiles';
import { folderFileText, itemFileText, withFrontMatterId, type FolderFrontMatter, type ParsedItem } from './frontMatter';
import { selectFolder } from './exportRows';
import { isUidTaken } from './importSql';
import { dirOf, dirsBelowNotes, FOLDER_FILE, folderDirName, folderUidOfItemPath, itemFileName, uidFromName } from './names';
import { decideClaim, type OtherFile } from './planImport';
import { newUid } from './uid';
import { renameVaultIndexPrefix, sha256Hex } from './vaultIndex';

/** A file as the importer read it: a large one in parts. */
export type ReadFile = VaultFileMeta & { text: string | TextInParts };

/** The uid's other indexed files: path → the hash its index row held before this batch (null for one indexed in it). */
export type OtherPaths = ReadonlyMap<string, string | null>;

export type RowKind = 'item' | 'folder';

/** Where the row's file belongs now, and whether `rel` lies in the row's folder (for a folder: its own place). */
async function placeOf(kind: RowKind, row: Row, rel: string): Promise<{ currentPath: string; sameFolder: boolean }> {
  if (kind === 'item') {
    const folderUid = (await selectFolder(row.project_id as number))?.uid ?? null;
    return { currentPath: await currentItemPath(row), sameFolder: folderUidOfItemPath(rel) === folderUid };
  }
  const dirs = dirsBelowNotes(rel, 1);
  const parentUid = row.parent_id === null ? null : ((await selectFolder(row.parent_id as number))?.uid ?? null);
  const ownDir = dirs.at(-1) ?? '';
  const parentDir = dirs.length > 1 ? uidFromName(dirs.at(-2)!) : null;
  return {
    currentPath: `${await folderDirPath(row.id as number)}/${FOLDER_FILE}`,
    sameFolder: uidFromName(ownDir) === row.uid && parentDir === parentUid,
  };
}

/**
 * What a file at `rel`, holding text `hash`, is to the row of its uid while
 * `others` stand for the uid (see decideClaim). `newer`: its `updated` is
 * later than the row's.
 */
export async function claimOf(kind: RowKind, row: Row, rel: string, hash: string, newer: boolean, others: OtherPaths): Promise<'apply' | 'split' | 'leave'> {
  const states = await fileStates([...others.keys()]);
  const files: OtherFile[] = [...others].map(([other, knownHash]) => {
    const state = states.get(other)!;
    return { rel: other, knownHash, hash: state === 'gone' ? null : state === 'unreadable' ? '' : state.hash };
  });
  if (files.every((file) => file.hash === null)) return 'apply';
  const decision = decideClaim({ rel, hash, newer, ...(await placeOf(kind, row, rel)) }, files);
  if (decision === 'leave') console.info(`[vault] 같은 내용의 파일이 아직 있어 옮김이 끝날 때까지 둠: ${rel}`);
  return decision;
}

/**
 * Once the file of `keptHash` stands for the uid, its other files go where
 * their text is held elsewhere (what the program knew there, or the kept
 * text); the rest stay, to be read as files of their own.
 */
export async function removeOtherFiles(others: OtherPaths, keptHash: string): Promise<void> {
  await deleteHeldFiles([...others].map(([rel, knownHash]) => ({ rel, held: [knownHash, keptHash] })));
}

/**
 * The uid a split copy gets: one made from its text, so that two programs
 * splitting the same copy (a file-syncing tool brought it to both), or one
 * splitting it again after a kill, agree; a fresh one when that is taken by
 * another row.
 */
async function splitUid(text: string, target: (uid: string) => string, splitText: (uid: string) => string): Promise<string> {
  const uid = (await sha256Hex(text)).slice(0, 16);
  if (!(await isUidTaken(uid))) return uid;
  // Taken by this very split, done before a kill: the same file again.
  const path = target(uid);
  const state = (await fileStates([path])).get(path);
  return typeof state === 'object' && state.hash === (await sha256Hex(splitText(uid))) ? uid : newUid();
}

const logSplit = (from: string, to: string) => console.warn(`[vault] 같은 id의 다른 파일이라 새 항목으로 분리: ${from} → ${to}`);

/**
 * Writes an item copy (read with text `hash`) under a uid of its own beside
 * itself (the name and front matter name it) and removes the copy, whose
 * text the new file now holds; answers the new file. A copy saved into since
 * it was read is not removed: the new file made from its old text goes
 * again, and the copy is read again as it now stands (null). A kill in
 * between leaves both, and the next split of the old one writes the same
 * file again.
 */
export async function splitItemFile(entry: ReadFile, file: ParsedItem<string | TextInParts>, hash: string): Promise<VaultFileEntry | null> {
  // The copy is written anew whole: a large one's parts are joined on this rare way.
  const whole = wholeText(entry.text);
  const textFor = (uid: string) => withFrontMatterId(whole, uid, () => itemFileText({ ...file.fm, id: uid }, wholeText(file.content)));
  const relFor = (uid: string) => `${dirOf(entry.rel)}/${itemFileName(file.fm.title, uid)}`;
  const uid = await splitUid(whole, relFor, textFor);
  const rel = relFor(uid);
  const text = textFor(uid);
  const meta = await vaultWrite(rel, text);
  if ((await deleteHeldFiles([{ rel: entry.rel, held: [hash] }])).length > 0) {
    await deleteHeldFiles([{ rel, held: [await sha256Hex(text)] }]);
    return null;
  }
  logSplit(entry.rel, rel);
  return { ...meta, rel, text };
}

/**
 * Makes a folder copy (its folder file read with text `hash`) a folder of
 * its own: its directory is renamed to carry the new uid (so that the files
 * below belong to the new folder), and its folder file names that uid.
 * Answers the new folder file, its uid and the move (the same path twice
 * when the directory stayed). A folder file saved into since it was read
 * stops the split, the directory where it was, and is read again (null).
 */
export async function splitFolderFile(
  entry: ReadFile,
  file: Required<FolderFrontMatter>,
  hash: string,
): Promise<{ entry: VaultFileEntry; uid: string; from: string; to: string } | null> {
  const dir = dirOf(entry.rel);
  const name = dir.slice(dir.lastIndexOf('/') + 1);
  const own = uidFromName(name);
  const whole = wholeText(entry.text);
  const textFor = (uid: string) => withFrontMatterId(whole, uid, () => folderFileText({ ...file, id: uid }));
  // A directory named for another folder is that folder's: only the file is rewritten.
  const dirFor = (uid: string) =>
    own !== null && own !== file.id ? dir : `${dirOf(dir)}/${own === null ? folderDirName(file.title, uid) : `${name.slice(0, -uid.length)}${uid}`}`;
  const uid = await splitUid(whole, (candidate) => `${dirFor(candidate)}/${FOLDER_FILE}`, textFor);
  const to = dirFor(uid);
  if (to !== dir) {
    if (!(await vaultRenameHeld(dir, to, entry.rel, [hash]))) {
      changedSinceRead([entry.rel]);
      return null;
    }
    await renameVaultIndexPrefix(dir, to);
  }
  const rel = `${to}/${FOLDER_FILE}`;
  const text = textFor(uid);
  const meta = await vaultWriteHeld(rel, text, [hash]);
  if (meta === null) {
    // Saved into between the move and the write: the move is undone.
    if (to !== dir) {
      await vaultRename(to, dir);
      await renameVaultIndexPrefix(to, dir);
    }
    changedSinceRead([entry.rel]);
    return null;
  }
  logSplit(entry.rel, rel);
  return { entry: { ...meta, rel, text }, uid, from: dir, to };
}
