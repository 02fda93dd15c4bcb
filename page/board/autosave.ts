// The card editor's autosave: a change is saved 800 ms after the last one,
// and at once when the editor flushes (close, unmount). A draft counts as
// saved only once its save has succeeded; a failed save leaves it dirty, to
// be sent again with the next change or the next flush.
import { AUTOSAVE_MS } from './constants';

export interface Draft {
  title: string;
  content: string;
}

/** Answers whether the draft was stored; a failure has already been shown. */
export type SaveDraft = (draft: Draft) => Promise<boolean>;

const sameDraft = (a: Draft, b: Draft) => a.title === b.title && a.content === b.content;

export class Autosaver {
  private pending: Draft | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** The last draft the database is known to hold. */
  private saved: Draft;
  /** The newest draft sent and not yet answered. */
  private sending: Draft | null = null;
  private sendCount = 0;
  private savedNumber = 0;
  private lastSave: Promise<void> = Promise.resolve();

  constructor(
    private readonly save: SaveDraft,
    initial: Draft,
    private readonly delayMs = AUTOSAVE_MS,
  ) {
    this.saved = initial;
  }

  /** Takes a new draft and (re)starts the delay. */
  change(draft: Draft): void {
    this.pending = draft;
    this.clearTimer();
    this.timer = setTimeout(() => void this.flush(), this.delayMs);
  }

  /** Sends the pending draft now when it differs; answers once the newest save has been answered. */
  flush(): Promise<void> {
    this.clearTimer();
    const draft = this.pending;
    this.pending = null;
    if (draft && !sameDraft(draft, this.sending ?? this.saved)) this.send(draft);
    return this.lastSave;
  }

  /** Whether a change has not reached the database yet: waiting, on its way, or refused last time. */
  get dirty(): boolean {
    return this.sending !== null || (this.pending !== null && !sameDraft(this.pending, this.saved));
  }

  /**
   * Takes the text the database holds now. False when it is one this saver
   * stored or is storing; otherwise it was written elsewhere (an outside edit
   * imported): it becomes the saved text, later drafts are compared with it,
   * answers of saves sent before no longer count, and the answer is true.
   */
  takeStored(draft: Draft): boolean {
    if (sameDraft(draft, this.saved) || (this.sending !== null && sameDraft(draft, this.sending))) return false;
    this.saved = draft;
    this.savedNumber = this.sendCount;
    return true;
  }

  /** Forgets the pending draft (the card is being deleted). */
  drop(): void {
    this.clearTimer();
    this.pending = null;
  }

  private send(draft: Draft): void {
    const number = ++this.sendCount;
    this.sending = draft;
    this.lastSave = this.save(draft).then(
      (stored) => this.answered(number, draft, stored),
      () => this.answered(number, draft, false),
    );
  }

  private answered(number: number, draft: Draft, stored: boolean): void {
    const newest = number === this.sendCount;
    // Answers may come out of order; the newest stored draft wins.
    if (stored && number > this.savedNumber) {
      this.saved = draft;
      this.savedNumber = number;
    }
    if (!newest) return;
    this.sending = null;
    // Dirty again: the next change replaces it, a flush sends it.
    if (!stored && this.pending === null) this.pending = draft;
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
