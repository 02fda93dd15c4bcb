// The page's calls into the native shell. Every native command and plugin
// command goes through invoke(); nothing else in the page touches the bridge.

/** What the shell's bridge script puts on the window. */
interface NativeBridge {
  invoke(command: string, payload?: unknown, headers?: Record<string, string>): Promise<unknown>;
  registerCallback(callback: (message: NativeEvent) => void): number;
  unregisterCallback(id: number): void;
}

/** An event as the shell delivers it to a listener. */
export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

declare global {
  interface Window {
    __NILK__?: NativeBridge;
  }
}

/** Arguments of a call: named arguments, or a raw byte body. */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

function nativeBridge(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__NILK__;
}

/** True only inside the program's own window. */
export const isNativeShell: boolean = typeof nativeBridge()?.invoke === 'function';

/**
 * Calls a native command (`vault_read`) or a plugin command (`plugin:sql|load`).
 * Resolves with the JSON answer, or an ArrayBuffer for a raw byte answer.
 * Rejects with the failure's message text itself, a string, not an Error.
 */
export function invoke<T>(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject('native shell not available');
  return bridge.invoke(command, args, options?.headers) as Promise<T>;
}

/** Registers a callback for shell events; answers its id. */
export function registerCallback(callback: (message: NativeEvent) => void): number {
  const bridge = nativeBridge();
  if (!bridge) throw new Error('native shell not available');
  return bridge.registerCallback(callback);
}

export function unregisterCallback(id: number): void {
  nativeBridge()?.unregisterCallback(id);
}
