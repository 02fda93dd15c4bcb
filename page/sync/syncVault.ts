// The vault as the sync engine sees it: the native vault commands it uses and
// the watcher's "vault-changed" reports. Pulled files are written without the
// page's own-write marks, so the importer applies them like outside edits.
import type { HeldHashes, VaultFileEntry, VaultFileMeta } from '../vault/commands';

export type { HeldHashes, VaultFileEntry };

export interface SyncVault {
  scan(): Promise<VaultFileMeta[]>;
  /** Texts with metadata, parallel to `rels`; null for a missing file. Fails as a whole. */
  readEntries(rels: string[]): Promise<(VaultFileEntry | null)[]>;
  /** A file's bytes; null when it does not exist. */
  readBytes(rel: string): Promise<Uint8Array<ArrayBuffer> | null>;
  /** "vault_write", unmarked; with `held`, only over a file holding one of those texts (null: no file), else null. */
  writeText(rel: string, content: string, held?: HeldHashes): Promise<VaultFileMeta | null>;
  /** "vault_delete", unmarked; a missing file is no failure. With `held`, a file holding other text stays: false. */
  remove(rel: string, held?: HeldHashes): Promise<boolean>;
  /** "save_attachment" with the path below "attachments/"; rejects with the native text. */
  saveAttachment(pathInAttachments: string, bytes: Uint8Array): Promise<void>;
  /** Calls `listener` with the paths of each "vault-changed" report; answers the unsubscribe. */
  onChanged(listener: (paths: string[]) => void): Promise<() => void>;
}
