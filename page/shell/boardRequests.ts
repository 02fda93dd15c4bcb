// The frame's card shortcuts (Ctrl+N, Ctrl+T), carried out by the board of
// the folder shown. A folder's board may still be on its way when a key
// comes (its script loading, its first render): the key then waits and is
// carried out once that board has registered its functions. Rules:
//   1. A request is taken only while a folder is shown (on home N and T do nothing).
//   2. It belongs to the folder shown when the key was pressed; it is carried
//      out by that folder's board only, and dropped when the folder is left first.
//   3. Requests are carried out in the order of their keys.
//   4. A board's functions count from its registration until the folder shown changes.
import type { CardKind } from '../board';

/** What a shortcut asks of the board; `clipboard` is the text read for Ctrl+T ("" when none). */
export type CardRequest = { kind: 'memo' } | { kind: 'todo'; clipboard: string };

export class BoardRequests {
  private folder: number | null = null;
  private create: ((kind: CardKind) => void) | null = null;
  private clipboardTodo: ((text: string) => void) | null = null;
  private waiting: CardRequest[] = [];

  /** The folder whose board the main area shows or is about to show; null elsewhere. */
  show(folder: number | null): void {
    if (folder === this.folder) return;
    this.folder = folder;
    this.waiting = [];
    // The functions still held are the board of the folder left (rule 4).
    this.create = null;
    this.clipboardTodo = null;
  }

  /** The folder shown now, to hand back to `request` after reading the clipboard. */
  shownFolder(): number | null {
    return this.folder;
  }

  registerCreate(create: ((kind: CardKind) => void) | null): void {
    this.create = create;
    this.carryOut();
  }

  registerClipboardTodo(generate: ((text: string) => void) | null): void {
    this.clipboardTodo = generate;
    this.carryOut();
  }

  /** A shortcut pressed while `folder` was shown. */
  request(folder: number | null, request: CardRequest): void {
    if (folder === null || folder !== this.folder) return;
    this.waiting.push(request);
    this.carryOut();
  }

  private carryOut(): void {
    // The board registers both functions at once; until both are in, it is not ready.
    const { create, clipboardTodo } = this;
    if (!create || !clipboardTodo) return;
    const requests = this.waiting;
    this.waiting = [];
    for (const request of requests) {
      if (request.kind === 'memo') create('memo');
      else if (request.clipboard.trim()) clipboardTodo(request.clipboard);
      else create('todo');
    }
  }
}
