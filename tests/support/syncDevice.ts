// One device of a sync account in Node tests: its own vault (FsVault), its
// own database on the shared test SQL facility (sqlFacility.ts, one URL per
// device), and a sync engine over both, talking to a fake sync server through
// Node's fetch. Several devices share a process.
import { Database } from '../../page/platform/sql';
import { SyncEngine, type SyncStatus } from '../../page/sync/runSync';
import { sqlSyncStore, type SyncStore } from '../../page/sync/syncStore';
import type { SyncKeys } from '../../page/sync/keys';
import type { SyncStateEntry } from '../../page/sync/planSync';
import type { FakeSyncServer } from '../fakes/syncServer';
import { FsVault } from './fsVault';
import type { SqlFacility } from './sqlFacility';

export interface TestDevice {
  name: string;
  vault: FsVault;
  store: SyncStore;
  engine: SyncEngine;
  /** Every status the engine reported, oldest first. */
  statuses: SyncStatus[];
  /** Whether the stored configuration counts as connected. */
  connected: boolean;
  rows(): SyncStateEntry[];
  cursor(): Promise<number>;
  dispose(): Promise<void>;
}

export function makeDevice(name: string, server: FakeSyncServer, keys: SyncKeys, sql: SqlFacility): TestDevice {
  const url = `sqlite:device-${name}.db`;
  const vault = FsVault.create();
  let handle: Promise<Database> | undefined;
  const store = sqlSyncStore(() => (handle ??= Database.load(url)));
  const device: TestDevice = {
    name,
    vault,
    store,
    statuses: [],
    connected: true,
    engine: new SyncEngine({
      vault,
      store,
      loadConfig: async () => (device.connected ? { baseUrl: server.url, keys } : null),
    }),
    rows: () => sql.database(url).prepare('SELECT * FROM sync_state ORDER BY rel_path').all() as SyncStateEntry[],
    cursor: () => store.readCursor(),
    async dispose() {
      await device.engine.stop();
      vault.dispose();
    },
  };
  device.engine.subscribe((status) => device.statuses.push(status));
  return device;
}
