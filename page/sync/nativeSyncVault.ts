// The engine's vault over the native vault commands and the watcher's
// "vault-changed" event.
import { listen } from '../platform/event';
import { invoke } from '../platform/ipc';
import type { VaultFileMeta } from './planSync';
import type { SyncVault, VaultFileEntry } from './syncVault';

export const nativeSyncVault: SyncVault = {
  scan: () => invoke<VaultFileMeta[]>('vault_scan'),
  readEntries: async (rels) => (rels.length ? invoke<(VaultFileEntry | null)[]>('vault_read_entries', { rels }) : []),
  async readBytes(rel) {
    try {
      return new Uint8Array(await invoke<ArrayBuffer>('vault_read_bytes', { rel }));
    } catch (error) {
      if (String(error).includes('파일이 없습니다')) return null;
      throw error;
    }
  },
  writeText: (rel, content) => invoke<VaultFileMeta>('vault_write', { rel, content }),
  remove: async (rel) => {
    await invoke('vault_delete', { rel });
  },
  saveAttachment: async (pathInAttachments, bytes) => {
    await invoke('save_attachment', bytes, { headers: { 'rel-path': pathInAttachments } });
  },
  onChanged: (listener) => listen<string[]>('vault-changed', (event) => listener(event.payload)),
};
