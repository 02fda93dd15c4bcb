// The panel's calls into the shell: the update commands and their progress event.
import { listen, type UnlistenFn } from '../platform/event';
import { invoke } from '../platform/ipc';
import type { UpdateProgress } from './progress';

/** The answer of `update_check`. */
export interface UpdateCheckResult {
  available: boolean;
  version: string | null;
  date: string | null;
  body: string | null;
}

export const PROGRESS_EVENT = 'update:download-progress';

export function checkForUpdate(base: string): Promise<UpdateCheckResult> {
  return invoke<UpdateCheckResult>('update_check', { base });
}

/** Downloads, verifies and installs; on Windows the program ends instead of answering. */
export function installUpdate(base: string): Promise<null> {
  return invoke<null>('update_install', { base });
}

/** Restarts the program; the promise never settles when it works. */
export function restartApp(): Promise<void> {
  return invoke<void>('update_restart');
}

export function listenToProgress(handler: (progress: UpdateProgress) => void): Promise<UnlistenFn> {
  return listen<UpdateProgress>(PROGRESS_EVENT, (event) => handler(event.payload));
}
