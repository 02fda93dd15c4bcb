// The desktop frame's error toast: any part of the page hands a failure to
// `showErrorToast`, and the frame draws the newest one for 3000 ms (the
// mobile layout shows the same text in its banner). A vault write that
// failed is told here too, once per spell of failures, whatever the layout.
import { useSyncExternalStore } from 'react';
import { onVaultWriteFailure } from '../vault/writeThrough';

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

/** What the user reads when the vault could not be written; the failure's own text follows. */
export const VAULT_WRITE_FAILED = '메모를 vault 파일에 저장하지 못했습니다. 자동으로 다시 시도합니다';

onVaultWriteFailure((error) => showErrorToast(`${VAULT_WRITE_FAILED}: ${errorText(error)}`));

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The toast's text while one is shown, else null. */
export function useErrorToast(): string | null {
  return useSyncExternalStore(subscribe, () => shown);
}
