// Put into the running program's page by push.bench-run.ts (loadPageModule):
// the engine over the native vault and the program's database, and the floor
// of the same uploads done the simplest way through the same shell.
import { getDb } from '../../page/data/db';
import type { SyncConfig } from '../../page/sync/client';
import { deriveSyncKeys } from '../../page/sync/keys';
import { nativeSyncVault } from '../../page/sync/nativeSyncVault';
import { SyncEngine } from '../../page/sync/runSync';
import { sqlSyncStore } from '../../page/sync/syncStore';
import { floorPush } from './floorPush';

async function config(baseUrl: string, id: string): Promise<SyncConfig> {
  return { baseUrl, keys: await deriveSyncKeys(id, 'passkey') };
}

/** The floor, once the keys are derived. */
export async function floor(baseUrl: string, id: string, rels: string[]): Promise<number> {
  return floorPush(await config(baseUrl, id), nativeSyncVault, rels);
}

let engine: SyncEngine | undefined;

/** Derives the keys of account `id`; answers its account id. */
export async function prepare(baseUrl: string, id: string): Promise<string> {
  const account = await config(baseUrl, id);
  engine = new SyncEngine({ vault: nativeSyncVault, store: sqlSyncStore(getDb), loadConfig: async () => account });
  return account.keys.accountId;
}

/** Starts the engine prepared last: one pull and one full push of the vault. */
export async function start(): Promise<void> {
  await engine!.start();
}

export async function idle(): Promise<void> {
  await engine!.idle();
}

export async function stop(): Promise<void> {
  await engine!.stop();
}
