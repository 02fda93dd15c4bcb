// Events between the page and the shell: the shell's own ("vault-changed",
// "stt-rt", ...) and those the page emits for itself ("data-changed").
import { invoke, registerCallback, unregisterCallback, type NativeEvent } from './ipc';

export type UnlistenFn = () => void;

/** Calls `handler` for every event named `event` until the answer is called. */
export async function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  const id = registerCallback(handler as (event: NativeEvent) => void);
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (error) {
    unregisterCallback(id);
    throw error;
  }
  return () => {
    unregisterCallback(id);
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => undefined);
  };
}

/** Sends an event to every listener of that name. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}
