// Write-through: after each change the data API makes, the vault files it
// touches are written. A failed write never undoes or fails the database
// change; the vault catches up instead. One operation moves through:
//  1. Run (writeThrough): success ends it, and any retry kept under its key.
//  2. Failed (keepForRetry): logged, and kept under its key (a later failure
//     of the same key replaces the earlier one). When nothing was failing
//     before, the listeners hear of it once (onVaultWriteFailure): the page
//     tells the user, once per spell of failures.
//  3. Retried (retryFailedWrites): RETRY_MS after a failure, every kept
//     operation runs again; each that succeeds goes, the others stay, and the
//     wait doubles up to RETRY_MAX_MS while any keeps failing. When none is
//     left the spell ends, and the next failure is told again.
// Rows whose export a kill cut short are caught up by the next start's
// reconcile (reconcile.ts), which hands its own failures here too.

/** Wait before the first retry of a failed write. */
export const RETRY_MS = 5_000;
/** Longest wait between retries while writes keep failing. */
export const RETRY_MAX_MS = 60_000;

type Operation = () => Promise<unknown>;

const kept = new Map<string, Operation>();
const listeners = new Set<(error: unknown) => void>();
let timer: ReturnType<typeof setTimeout> | undefined;
let wait = RETRY_MS;
let anonymous = 0;

/** Keys of the usual exports, so that repeated failures of one row's export are retried once. */
export const writeKeys = {
  item: (id: number) => `item:${id}`,
  folder: (id: number) => `folder:${id}`,
  cards: (id: number) => `cards:${id}`,
  attachment: (id: string) => `attachment:${id}`,
  deletedItem: (uid: string) => `deleted-item:${uid}`,
  deletedFolder: (dir: string) => `deleted-folder:${dir}`,
};

/** Calls `listener` with the first failure of each spell of failed vault writes; answers the unsubscribe. */
export function onVaultWriteFailure(listener: (error: unknown) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function schedule(): void {
  if (timer !== undefined) return;
  timer = setTimeout(() => {
    timer = undefined;
    void retryFailedWrites();
  }, wait);
}

/**
 * Keeps a failed operation to run again while the program runs; `key` names
 * what it writes (see writeKeys), so that a later one of the same key
 * replaces it. The first failure of a spell is told to the listeners.
 */
export function keepForRetry(key: string, operation: Operation, error: unknown): void {
  const first = kept.size === 0;
  kept.delete(key);
  kept.set(key, operation);
  if (first) for (const listener of listeners) listener(error);
  schedule();
}

/**
 * Runs one export; a failure is logged and kept for a retry, and never
 * reaches the caller, whose database change stands.
 */
export async function writeThrough(operation: Operation, key = `write:${++anonymous}`): Promise<void> {
  try {
    await operation();
    kept.delete(key);
  } catch (error) {
    console.error('[vault] write-through failed:', error);
    keepForRetry(key, operation, error);
  }
}

/** Runs every kept operation again now; answers how many still fail. */
export async function retryFailedWrites(): Promise<number> {
  clearTimeout(timer);
  timer = undefined;
  for (const [key, operation] of [...kept]) {
    try {
      await operation();
      if (kept.get(key) === operation) kept.delete(key);
    } catch (error) {
      console.warn(`[vault] 다시 쓰기 실패 (${key}):`, error);
    }
  }
  if (kept.size === 0) {
    wait = RETRY_MS;
  } else {
    wait = Math.min(wait * 2, RETRY_MAX_MS);
    schedule();
  }
  return kept.size;
}

/** The number of failed writes waiting for a retry. */
export function failedWriteCount(): number {
  return kept.size;
}
