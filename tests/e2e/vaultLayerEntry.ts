// Put into the running program by vaultLayer.e2e.ts beside the page's own
// modules: the data API, and a record of the "data-changed" events the page
// hears. The vault's importer is the page's own, started by its boot.
import { listen } from '../../page/platform/event';

export { dataApi } from '../../page/data/dataApi';

export const dataChanged: unknown[] = [];

export async function recordDataChanged(): Promise<void> {
  await listen('data-changed', (event) => dataChanged.push(event.payload));
}
