// "data-changed": the page's own event that rows changed underneath the views
// (after a vault import). Views reload once the events have gone quiet.
import { emit, listen, type UnlistenFn } from '../platform/event';

export const DATA_CHANGED_EVENT = 'data-changed';

/** Tells every window of the program that an import changed rows. */
export async function emitVaultDataChanged(): Promise<void> {
  await emit(DATA_CHANGED_EVENT, 'vault');
}

/** Quiet time after the last event before the subscriber runs. */
export const DATA_CHANGED_QUIET_MS = 400;

/** Runs `callback` once 400 ms after the last "data-changed"; answers the unsubscribe. */
export function subscribeDataChanged(callback: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let unlisten: UnlistenFn | undefined;
  let stopped = false;
  listen(DATA_CHANGED_EVENT, () => {
    // Events may still arrive between the unsubscribe and the listener's removal.
    if (stopped) return;
    clearTimeout(timer);
    timer = setTimeout(callback, DATA_CHANGED_QUIET_MS);
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    // Outside the shell there are no events: the views simply never reload by it.
    () => undefined,
  );
  return () => {
    stopped = true;
    clearTimeout(timer);
    unlisten?.();
  };
}
