// The native vault commands, typed. Each passes the native answer or failure
// text on unchanged; the writing ones mark what they write first, so that
// the importer knows the watcher's report of it for the page's own. The sync
// engine writes pulled files without marks (page/sync/nativeSyncVault.ts).
import { sha256Hex } from '../text/bytes';
import { invoke } from '../platform/ipc';
import { markSelfWrite } from './selfWrites';

/** A vault file as written or scanned. */
export interface VaultFileMeta {
  rel: string;
  mtime_ms: number;
  size: number;
}

export interface VaultFileEntry extends VaultFileMeta {
  text: string;
}

/** A file as "vault_read_files" answers it: its text with the SHA-256 (hex) of its bytes, or why it was not read. */
export type VaultReadFile = VaultFileMeta & ({ text: string; hash: string; error?: undefined } | { text?: undefined; error: string });

/** Files written by `vaultWriteMany` until its first failure. */
export interface WrittenFiles {
  written: VaultFileMeta[];
  error: string | null;
}

/** A candidate folder for the vault, as the location panel explains it. */
export interface VaultPathInfo {
  path: string;
  exists: boolean;
  writable: boolean;
  empty: boolean;
  is_nilk_vault: boolean;
  note_count: number;
  same_as_current: boolean;
  overlaps_current: boolean;
}

export interface VaultLocationInfo {
  path: string;
  default_path: string;
  is_default: boolean;
}

export type VaultChangeMode = 'move' | 'switch';

/**
 * Item and record files larger than this are not read: no memo is that
 * long, and reading one of tens of megabytes at every start stalls every
 * import. They are skipped with the native reason in the warning.
 */
export const MAX_IMPORT_FILE_BYTES = 10 * 1024 * 1024;

let root: Promise<string> | undefined;

/** The vault root; the first answer, success or failure, is every later call's answer. */
export function getVaultRoot(): Promise<string> {
  root ??= invoke<string>('vault_root');
  return root;
}

/** Writes the text atomically; `hash` is its SHA-256 when the caller has it already. */
export async function vaultWrite(rel: string, content: string, hash?: string): Promise<VaultFileMeta> {
  markSelfWrite(rel, hash ?? (await sha256Hex(content)));
  return invoke<VaultFileMeta>('vault_write', { rel, content });
}

/**
 * Writes many files in one call, in order, each as `vaultWrite` does; the
 * first failure ends the list and is answered beside the files written.
 */
export function vaultWriteMany(files: readonly { rel: string; content: string; hash: string }[]): Promise<WrittenFiles> {
  if (files.length === 0) return Promise.resolve({ written: [], error: null });
  for (const file of files) markSelfWrite(file.rel, file.hash);
  return invoke<WrittenFiles>('vault_write_many', { files: files.map(({ rel, content }) => ({ rel, content })) });
}

/**
 * The texts a file may hold for an act on it (SHA-256 hex of each); null
 * stands for no file there. The native side reads the file again and
 * compares in the same step as the act, so that a save another program made
 * after the page read the file is never deleted, moved or written over.
 */
export type HeldHashes = readonly (string | null)[];

/** Writes as `vaultWrite` does, only over what `held` names; null when the file holds something else and stays. */
export async function vaultWriteHeld(rel: string, content: string, held: HeldHashes): Promise<VaultFileMeta | null> {
  markSelfWrite(rel, await sha256Hex(content));
  return invoke<VaultFileMeta | null>('vault_write', { rel, content, held });
}

/** The file's text, or null when it does not exist. */
export function vaultRead(rel: string): Promise<string | null> {
  return invoke<string | null>('vault_read', { rel });
}

/** The file's bytes, or null when it does not exist; other failures reject with the native text. */
export async function vaultReadBytes(rel: string): Promise<Uint8Array<ArrayBuffer> | null> {
  try {
    return new Uint8Array(await invoke<ArrayBuffer>('vault_read_bytes', { rel }));
  } catch (error) {
    if (String(error).includes('파일이 없습니다')) return null;
    throw error;
  }
}

export function vaultScan(): Promise<VaultFileMeta[]> {
  return invoke<VaultFileMeta[]>('vault_scan');
}

/** What the start-up reconcile looks at: files unlike their index row (markdown and JSON only) and indexed paths gone. */
export interface VaultChanges {
  changed: string[];
  missing: string[];
}

/** Compares the vault with `vault_index` beside the files, off the window's thread, so that only the differences come through the bridge. */
export function vaultScanChanges(): Promise<VaultChanges> {
  return invoke<VaultChanges>('vault_scan_changes');
}

/** Parallel to `rels`, null for a missing file. Fails as a whole when one file cannot be read as text. */
export async function vaultReadEntries(rels: string[]): Promise<(VaultFileEntry | null)[]> {
  return rels.length === 0 ? [] : invoke<(VaultFileEntry | null)[]>('vault_read_entries', { rels });
}

/**
 * Per path, in one call off the window's thread: null for a missing file,
 * else its meta with its text and the SHA-256 of its bytes (which is
 * `sha256Hex` of the text), or with the reason it was not read (larger than
 * `maxSize` bytes, not UTF-8, a refused path); one bad file never fails the
 * others.
 */
export async function vaultReadFiles(rels: readonly string[], maxSize: number): Promise<(VaultReadFile | null)[]> {
  return rels.length === 0 ? [] : invoke<(VaultReadFile | null)[]>('vault_read_files', { rels, max_size: maxSize });
}

/** One part of a file's text, ending on a whole character; `next` is where the following part starts. */
export interface VaultTextPart extends VaultFileEntry {
  next: number | null;
}

/** Up to `maxBytes` bytes of the file's text from byte `offset`; null when the file does not exist. */
export function vaultReadPart(rel: string, offset: number, maxBytes: number): Promise<VaultTextPart | null> {
  return invoke<VaultTextPart | null>('vault_read_part', { rel, offset, max_bytes: maxBytes });
}

/** A missing file is no failure. */
export async function vaultDelete(rel: string): Promise<void> {
  await invoke('vault_delete', { rel });
}

/** Deletes the files in one call, in order; missing ones are no failure. */
export async function vaultDeleteMany(rels: readonly string[]): Promise<void> {
  if (rels.length > 0) await invoke('vault_delete_many', { rels });
}

/** Deletes each file only while it holds one of its held texts; answers the paths left standing. */
export async function vaultDeleteHeldMany(files: readonly { rel: string; held: HeldHashes }[]): Promise<string[]> {
  if (files.length === 0) return [];
  return invoke<string[]>('vault_delete_many', { rels: files.map((file) => file.rel), held: files.map((file) => file.held) });
}

/**
 * Deletes the directory, except the files below it that do not hold their
 * texts in `held` (by path; a file not named there stays too), with the
 * directories that hold them; answers the paths left standing.
 */
export function vaultDeleteDirHeld(rel: string, held: Readonly<Record<string, HeldHashes>>): Promise<string[]> {
  return invoke<string[]>('vault_delete_dir', { rel, held });
}

/** Moves a file or a directory, creating the target's parents. */
export async function vaultRename(from: string, to: string): Promise<void> {
  await invoke('vault_rename', { from, to });
}

/** Moves as `vaultRename` does, only while the file `heldAt` (`from` or a file inside it) holds one of `held`; true when moved. */
export function vaultRenameHeld(from: string, to: string, heldAt: string, held: HeldHashes): Promise<boolean> {
  return invoke<boolean>('vault_rename', { from, to, held, held_at: heldAt });
}

export function vaultInspectPath(path: string): Promise<VaultPathInfo> {
  return invoke<VaultPathInfo>('vault_inspect_path', { path });
}

export function vaultLocationInfo(): Promise<VaultLocationInfo> {
  return invoke<VaultLocationInfo>('vault_location_info');
}

/** On success the program restarts and the promise never settles. */
export async function vaultChangeLocation(path: string, mode: VaultChangeMode): Promise<void> {
  await invoke('vault_change_location', { path, mode });
}

/** True when a switch to another vault waits for this start to rebuild the database. */
export function isVaultResetPending(): Promise<boolean> {
  return invoke<boolean>('vault_reset_pending');
}

export async function clearVaultResetFlag(): Promise<void> {
  await invoke('vault_clear_reset_flag');
}

/** Moves attachments of versions older than the vault into it; true when any moved. */
export function vaultMigrateAttachments(): Promise<boolean> {
  return invoke<boolean>('vault_migrate_attachments');
}
