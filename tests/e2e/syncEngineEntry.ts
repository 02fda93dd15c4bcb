// Put into the running program by syncEngine.e2e.ts: a sync engine over the
// program's own vault commands, watcher and database, for an account whose
// keys it derives here; no settings panel or boot is involved.
import { Database } from '../../page/platform/sql';
import { deriveSyncKeys } from '../../page/sync/keys';
import { nativeSyncVault } from '../../page/sync/nativeSyncVault';
import { SyncEngine } from '../../page/sync/runSync';
import { sqlSyncStore } from '../../page/sync/syncStore';

export let engine: SyncEngine | undefined;

export async function startEngine(baseUrl: string, id: string, passkey: string): Promise<void> {
  const keys = await deriveSyncKeys(id, passkey);
  engine = new SyncEngine({
    vault: nativeSyncVault,
    store: sqlSyncStore(() => Database.load('sqlite:corvik-note.db')),
    loadConfig: async () => ({ baseUrl, keys }),
  });
  await engine.start();
}

export async function syncedPaths(): Promise<string[]> {
  const db = await Database.load('sqlite:corvik-note.db');
  const rows = await db.select<{ rel_path: string }[]>('SELECT rel_path FROM sync_state WHERE deleted = 0 ORDER BY rel_path');
  return rows.map((row) => row.rel_path);
}
