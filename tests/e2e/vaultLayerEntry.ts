// Put into the running program by vaultLayer.e2e.ts: the data API and the
// vault layer in one bundle (one set of own-write marks), with a record of
// the "data-changed" events the page hears.
import { listen } from '../../page/platform/event';

export { dataApi } from '../../page/data/dataApi';
export { isSelfWrite, reconcileVault, startVaultWatcher } from '../../page/vault';

export const dataChanged: unknown[] = [];

export async function recordDataChanged(): Promise<void> {
  await listen('data-changed', (event) => dataChanged.push(event.payload));
}
