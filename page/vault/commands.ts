// The native vault commands, typed. Each passes the native answer or failure
// text on unchanged; the writing ones mark their paths first, so that the
// importer knows the watcher's report of them for the page's own. The sync
// engine writes pulled files without marks (page/sync/nativeSyncVault.ts).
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

let root: Promise<string> | undefined;

/** The vault root; the first answer, success or failure, is every later call's answer. */
export function getVaultRoot(): Promise<string> {
  root ??= invoke<string>('vault_root');
  return root;
}

export function vaultWrite(rel: string, content: string): Promise<VaultFileMeta> {
  markSelfWrite(rel);
  return invoke<VaultFileMeta>('vault_write', { rel, content });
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

/** Parallel to `rels`, null for a missing file. Fails as a whole when one file cannot be read as text. */
export async function vaultReadEntries(rels: string[]): Promise<(VaultFileEntry | null)[]> {
  return rels.length === 0 ? [] : invoke<(VaultFileEntry | null)[]>('vault_read_entries', { rels });
}

/** A missing file is no failure. */
export async function vaultDelete(rel: string): Promise<void> {
  markSelfWrite(rel);
  await invoke('vault_delete', { rel });
}

/** Deletes the directory with everything below it; a missing one is no failure. */
export async function vaultDeleteDir(rel: string): Promise<void> {
  markSelfWrite(rel);
  await invoke('vault_delete_dir', { rel });
}

/** Moves a file or a directory, creating the target's parents. */
export async function vaultRename(from: string, to: string): Promise<void> {
  markSelfWrite(from);
  markSelfWrite(to);
  await invoke('vault_rename', { from, to });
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
