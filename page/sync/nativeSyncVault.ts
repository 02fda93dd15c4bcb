// The engine's vault: reads through the vault layer's typed commands, while
// pulled files are written with the native commands directly, without the
// page's own-write marks, so that the importer applies them like outside
// edits. Changes arrive with the watcher's "vault-changed".
import { listen } from '../platform/event';
import { invoke } from '../platform/ipc';
import { vaultReadBytes, vaultReadEntries, vaultScan, type VaultFileMeta } from '../vault/commands';
import type { SyncVault } from './syncVault';

export const nativeSyncVault: SyncVault = {
  scan: vaultScan,
  readEntries: vaultReadEntries,
  readBytes: vaultReadBytes,
  writeText: (rel, content, held) => invoke<VaultFileMeta | null>('vault_write', { rel, content, held }),
  remove: async (rel, held) => (await invoke<boolean | null>('vault_delete', { rel, held })) !== false,
  saveAttachment: async (pathInAttachments, bytes) => {
    await invoke('save_attachment', bytes, { headers: { 'rel-path': pathInAttachments } });
  },
  onChanged: (listener) => listen<string[]>('vault-changed', (event) => listener(event.payload)),
};
