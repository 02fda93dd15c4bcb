// The desktop frame's error toast: any part of the page hands a failure to
// `showErrorToast`, and the frame draws the newest one for 3000 ms.
import { useSyncExternalStore } from 'react';

export const ERROR_TOAST_MS = 3000;

let shown: string | null = null;
let timer: ReturnType<typeof setTimeout> | undefined;
const listeners = new Set<() => void>();

function setShown(text: string | null): void {
  shown = text;
  for (const listener of listeners) listener();
}

/** The text a failure is shown with: an Error's message, anything else in its text form. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Shows the failure for 3000 ms; a newer toast replaces the older one and restarts the time. */
export function showErrorToast(error: unknown): void {
  clearTimeout(timer);
  timer = setTimeout(() => setShown(null), ERROR_TOAST_MS);
  setShown(errorText(error));
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The toast's text while one is shown, else null. */
export function useErrorToast(): string | null {
  return useSyncExternalStore(subscribe, () => shown);
}
