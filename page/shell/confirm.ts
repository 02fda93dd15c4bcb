// The frame's stack of confirmation dialogs. `askConfirm` pushes an entry and
// answers the user's choice later; only the top entry takes answers.
import { useSyncExternalStore } from 'react';

export type ConfirmKind = 'delete' | 'apply';

export interface ScreenPoint {
  x: number;
  y: number;
}

export interface ConfirmOptions {
  /** The dialog stays open after a yes; the caller closes it with `close()`. */
  keepOnConfirm?: boolean;
  /** Place the dialog just above this point instead of centring it. */
  anchor?: ScreenPoint;
}

export interface ConfirmEntry {
  id: number;
  message: string;
  kind: ConfirmKind;
  keepOnConfirm: boolean;
  anchor?: ScreenPoint;
  resolve(answer: boolean): void;
}

/** The answer to come, and a way to take a kept dialog off the stack. */
export interface PendingConfirm extends Promise<boolean> {
  close(): void;
}

let stack: readonly ConfirmEntry[] = [];
let nextId = 1;
const listeners = new Set<() => void>();

function setStack(next: readonly ConfirmEntry[]): void {
  stack = next;
  for (const listener of listeners) listener();
}

function remove(id: number): void {
  if (stack.some((entry) => entry.id === id)) setStack(stack.filter((entry) => entry.id !== id));
}

/** Opens a dialog above any open ones. Nothing should be deleted before it answers true. */
export function askConfirm(message: string, kind: ConfirmKind = 'delete', options: ConfirmOptions = {}): PendingConfirm {
  const id = nextId++;
  const answer = new Promise<boolean>((resolve) => {
    setStack([...stack, { id, message, kind, keepOnConfirm: options.keepOnConfirm ?? false, anchor: options.anchor, resolve }]);
  });
  return Object.assign(answer, { close: () => remove(id) });
}

/** Answers the top dialog; it leaves the stack unless the answer is yes and it is kept. */
export function answerTopConfirm(answer: boolean): void {
  const top = stack.at(-1);
  if (!top) return;
  if (!(answer && top.keepOnConfirm)) remove(top.id);
  top.resolve(answer);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The open dialogs, oldest first. */
export function useConfirmStack(): readonly ConfirmEntry[] {
  return useSyncExternalStore(subscribe, () => stack);
}

/** Where a dialog stands: the n-th of the stack (from 0) is moved 24 × n px right and down. */
export function confirmPlacement(
  anchor: ScreenPoint | undefined,
  index: number,
  windowWidth: number,
): { left: number; top: number } | { offset: number } {
  const offset = 24 * index;
  if (!anchor) return { offset };
  const left = Math.min(Math.max(anchor.x, 198), windowWidth - 198);
  const top = Math.max(anchor.y - 20, 220);
  return { left: left + offset, top: top + offset };
}
