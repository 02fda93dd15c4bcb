// The system's file dialogs. Each answers when the user closes it: the chosen
// path, or null when the dialog was cancelled.
import { invoke } from './ipc';

export interface DialogFilter {
  /** What the choice is called, for example "PNG 이미지". */
  name: string;
  /** Extensions without the dot, for example ["png"]. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  /** A folder to start in, or a file to preselect. */
  defaultPath?: string;
  /** Choose a folder instead of files. */
  directory?: boolean;
  /** Allow several files; the answer is then a list. */
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  /** A folder to start in, or the file name to suggest. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Asks for a folder or files to open. */
export function open(options: OpenDialogOptions & { multiple: true; directory?: false }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { ...options });
}

/** Asks where to save a file. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { ...options });
}
