// The importer on the watcher's "vault-changed" reports while the page runs:
// reported paths gather for 300 ms after the last report, then apply as one
// batch, less the files that still hold exactly what the page itself wrote
// there. Batches run one after another. A batch's files are read as they
// are reported, while it gathers, and a path reported again is read again:
// the batch applies what its files held at their last report.
import { listen, type UnlistenFn } from '../platform/event';
import { isImportable } from './planImport';
import { emitVaultDataChanged } from './dataChanged';
import { readAhead, type ReadAhead } from './readFiles';
import { applyVaultChanges } from './runImport';
import { isSelfWrite } from './selfWrites';

/** Quiet time after the last report before a batch applies. */
export const VAULT_BATCH_MS = 300;

let pending = new Set<string>();
let ahead: ReadAhead = new Map();
let timer: ReturnType<typeof setTimeout> | undefined;
let unlisten: UnlistenFn | undefined;
// Bumped by every stop, so that a listener still being set up then is let go.
let generation = 0;
let chain: Promise<void> = Promise.resolve();

function handleVaultChanged(paths: readonly string[]): void {
  for (const path of paths) pending.add(path);
  if (pending.size === 0) return;
  clearTimeout(timer);
  timer = setTimeout(flushVaultChanges, VAULT_BATCH_MS);
  // A path read ahead before is read again: the batch applies what its last report found.
  readAhead(ahead, paths.filter(isImportable));
}

function flushVaultChanges(): void {
  timer = undefined;
  const paths = [...pending].filter(isImportable);
  const read = ahead;
  pending = new Set();
  ahead = new Map();
  if (paths.length === 0) return;
  chain = chain
    .then(async () => {
      if (await applyVaultChanges(paths, [], isSelfWrite, read)) await emitVaultDataChanged();
    })
    .catch((error) => console.error('[vault] watcher reconcile 실패:', error));
}

/** Starts importing what the watcher reports; answers the function that stops it. */
export async function startVaultWatcher(): Promise<() => void> {
  stopVaultWatcher();
  const started = generation;
  const stop = await listen<string[]>('vault-changed', (event) => handleVaultChanged(event.payload));
  if (started !== generation) stop();
  else unlisten = stop;
  return stopVaultWatcher;
}

/** Stops listening and drops the batch being gathered; a batch already applying runs to its end. */
export function stopVaultWatcher(): void {
  generation++;
  unlisten?.();
  unlisten = undefined;
  clearTimeout(timer);
  timer = undefined;
  pending = new Set();
  ahead = new Map();
}
