// End-to-end encrypted sync: the page's one engine over the native vault and
// the shared database, and the pieces the settings panel uses.
import { getDb } from '../data/db';
import { loadSettings } from '../data/settings';
import type { SyncConfig } from './client';
import { decodeSyncKeys } from './keys';
import { nativeSyncVault } from './nativeSyncVault';
import { SyncEngine, type SyncStatus } from './runSync';
import { sqlSyncStore } from './syncStore';

export { accountExists, fetchChanges, isSyncServerHealthy, SyncAuthError, type SyncConfig } from './client';
export { deriveSyncKeys, encodeSyncKeys, type SyncKeys } from './keys';
export { INITIAL_SYNC_STATUS, type SyncStatus } from './runSync';

/** The stored configuration; none unless sync is enabled with a server and readable keys. */
export async function loadSyncConfig(): Promise<SyncConfig | null> {
  const settings = await loadSettings();
  if (settings.sync_enabled !== '1') return null;
  const baseUrl = settings.sync_server_url.trim();
  if (!baseUrl) return null;
  const keys = await decodeSyncKeys(settings.sync_keys);
  return keys ? { baseUrl, keys } : null;
}

const store = sqlSyncStore(getDb);
const engine = new SyncEngine({ vault: nativeSyncVault, store, loadConfig: loadSyncConfig });

/** Stops any running engine, then starts one from the stored settings (or records "off"). */
export const startSync = (): Promise<void> => engine.start();
/** Stops the engine, aborting its requests, and waits for its current job. */
export const stopSync = (): Promise<void> => engine.stop();
/** When running: a pull, then a full push. */
export const syncNow = (): void => engine.syncNow();
/** When running: pushes pending changes now, and for 5 s one second after each change. */
export const requestSyncFlush = (): void => engine.requestFlush();
export const subscribeSyncStatus = (listener: (status: SyncStatus) => void): (() => void) => engine.subscribe(listener);
export const getSyncStatus = (): SyncStatus => engine.getStatus();
/** Forgets every agreement with the server and sets the cursor to 0. */
export const resetSyncState = (): Promise<void> => store.reset();
