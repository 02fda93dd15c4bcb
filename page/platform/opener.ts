// The system's opener: addresses the page hands to the default browser.
import { invoke } from './ipc';

/** Asks the shell to open `url` in the default browser; rejects with the shell's text. */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}
