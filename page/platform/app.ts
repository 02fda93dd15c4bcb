// The program's identity as the shell reports it.
import { invoke } from './ipc';

/** The product name, "Nilk Note". */
export function getName(): Promise<string> {
  return invoke<string>('plugin:app|name');
}

/** The program's version, for example "1.4.5". */
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

/** The application identifier, which names the per-user data folder. */
export function getIdentifier(): Promise<string> {
  return invoke<string>('plugin:app|identifier');
}
