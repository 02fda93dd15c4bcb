// The system clipboard's text through the shell.
import { invoke } from './ipc';

/** The clipboard's text; "" when it holds none. */
export function readText(): Promise<string> {
  return invoke<string>('plugin:clipboard-manager|read_text');
}
