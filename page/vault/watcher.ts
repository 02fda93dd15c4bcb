// The importer on the watcher's "vault-changed" reports while the page runs:
// reported paths gather for 300 ms after the last report, then apply as one
// batch, less the files that still hold exactly what the page itself wrote
// there. Batches run one after another. A batch's files are read as they
// are reported, while it gathers, and a path reported again is read again:
// the batch applies what its files held at their last report.
//
// At start the page listens before its reconcile scans the vault
// (gatherVaultChanges), and what is reported meanwhile waits until the
// reconcile has run (startVaultWatcher): a file saved after the scan read
// the vault is applied then, and one saved before, the scan found. The
// native scan waits for the watch to be in place, so no save falls between.
import { listen, type UnlistenFn } from '../platform/event';
import { isImportable } from './planImport';
import { emitVaultDataChanged } from './dataChanged';
import { readAhead, type ReadAhead } from './readFiles';
import { takePathsToReadAgain } from './readAgain';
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
// Reports gather without a batch while the start's reconcile runs.
let gathering = false;

function handleVaultChanged(paths: readonly string[]): void {
  for (const path of paths) pending.add(path);
  if (pending.size === 0 || gathering) return;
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

async function listenOnce(): Promise<void> {
  if (unlisten) return;
  const started = generation;
  const stop = await listen<string[]>('vault-changed', (event) => handleVaultChanged(event.payload));
  if (started !== generation) {
    stop();
    return;
  }
  unlisten = stop;
  takePathsToReadAgain(handleVaultChanged);
}

/**
 * Listens from now on, before the start's reconcile scans the vault; what is
 * reported waits, unapplied, until startVaultWatcher.
 */
export async function gatherVaultChanges(): Promise<void> {
  stopVaultWatcher();
  gathering = true;
  await listenOnce();
}

/** Starts importing what the watcher reports, beginning with what gathered since gatherVaultChanges; answers the function that stops it. */
export async function startVaultWatcher(): Promise<() => void> {
  if (!gathering) stopVaultWatcher();
  gathering = false;
  await listenOnce();
  handleVaultChanged([]);
  return stopVaultWatcher;
}

/** Stops listening and drops the reports gathered; a batch already applying runs to its end. */
export function stopVaultWatcher(): void {
  generation++;
  unlisten?.();
  unlisten = undefined;
  takePathsToReadAgain(undefined);
  clearTimeout(timer);
  timer = undefined;
  pending = new Set();
  gathering = false;
  ahead = new Map();
}
