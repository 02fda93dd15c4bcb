// The items of the folder a board shows, read in two steps (board/itemLoads.ts
// plans them): the outline first (every item's placement and the folder's
// links), then whole records as the board asks for them, those in view, and,
// from the first idle moment on, every other one in slices. A folder of
// thousands of cards is drawn from a few dozen bytes a card plus the bodies
// of the cards in view; the rest follows without holding the window.
//
// States:
//   1. unread: no outline yet (`snapshot` answers null); `reload` reads one.
//   2. outlined: records are read on `load` and, once `background` is on
//      (at the first idle moment with nothing wanted left to read), for
//      every pending or stale item; `reload` reads the outline again.
//   3. disposed (`dispose`): nothing more is read or published.
// Invariants:
//   - one read of records runs at a time (`pump`), wanted ids before others;
//   - an outline that set out before one already applied is dropped;
//   - a `load` settles once none of its ids is pending: with the records
//     of those still in the folder, or with the failure of a read;
//   - a failed read of records stops the background until the next reload.
import type { FolderLinks, FolderOutline, OrderColumn, ProjectItem } from '../data/dataApi';
import { applyChange, applyOutline, applyRecords, applySaved, nextReads, NO_ITEM_LOADS, type ItemLoads } from '../board/itemLoads';

export interface FolderItemsSnapshot {
  loads: ItemLoads;
  links: FolderLinks;
}

/** How the runner reads the database. */
export interface FolderReads {
  outline(folderId: number, orderColumns: readonly OrderColumn[]): Promise<FolderOutline>;
  /** The records of those of the ids still in the folder. */
  records(folderId: number, ids: readonly number[]): Promise<ProjectItem[]>;
}

export interface FolderItemsOptions {
  /** Runs `work` once the window is idle; answers a cancel. */
  whenIdle(work: () => void): () => void;
  /** A failed read of records (a failed outline rejects `reload` instead). */
  onError(error: unknown): void;
}

/** Records per read of those asked for: the cards in view come in one call. */
export const RECORDS_PER_READ = 200;

/**
 * Records per read of the background: small enough that a call made meanwhile
 * (an index slice, the user's next action) waits little behind one; at
 * 50,000 memos a read of 200 held the database for up to 60 ms.
 */
export const RECORDS_PER_IDLE_READ = 100;

interface Waiter {
  ids: readonly number[];
  resolve(items: ProjectItem[]): void;
  reject(error: unknown): void;
}

export class FolderItems {
  private loads: ItemLoads = NO_ITEM_LOADS;
  private links: FolderLinks | null = null;
  private count = 0;
  private outlineAt = -1;
  private readonly wanted = new Set<number>();
  private waiters: Waiter[] = [];
  private listeners = new Set<(urgent: boolean) => void>();
  private background = false;
  private cancelIdle: (() => void) | null = null;
  private pumping = false;
  private disposed = false;
  private published: FolderItemsSnapshot | null = null;

  constructor(
    private readonly folderId: number,
    private readonly reads: FolderReads,
    private readonly options: FolderItemsOptions,
  ) {}

  /** What is known now; the same object until something changes. */
  snapshot(): FolderItemsSnapshot | null {
    if (!this.links) return null;
    if (this.published?.loads !== this.loads || this.published.links !== this.links) this.published = { loads: this.loads, links: this.links };
    return this.published;
  }

  /** `listener` hears every change; `urgent` when the change answers a wanted read or a reload, not the background. */
  subscribe(listener: (urgent: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Reads the outline with the order columns given. With `refresh`, the
   * folder changed elsewhere: every record is read again. Rejects when the
   * outline cannot be read.
   */
  async reload(orderColumns: readonly OrderColumn[], refresh: boolean): Promise<void> {
    const at = this.next();
    const outline = await this.reads.outline(this.folderId, orderColumns);
    if (this.disposed || at < this.outlineAt) return;
    this.outlineAt = at;
    const { placements, ...links } = outline;
    this.loads = applyOutline(this.loads, placements, this.folderId, at, refresh);
    this.links = links;
    this.forgetSettled();
    this.publish(true);
    this.settleWaiters();
    this.startBackgroundWhenIdle();
    void this.pump();
  }

  /** The records of the ids that are still in the folder, read first where they are pending. */
  load(ids: readonly number[]): Promise<ProjectItem[]> {
    const waiting = ids.filter((id) => this.loads.pending.has(id));
    if (waiting.length === 0) return Promise.resolve(this.present(ids));
    for (const id of waiting) this.wanted.add(id);
    const settled = new Promise<ProjectItem[]>((resolve, reject) => this.waiters.push({ ids, resolve, reject }));
    void this.pump();
    return settled;
  }

  /** A record saved here: whole and current. */
  save(record: ProjectItem): void {
    this.change((loads, at) => applySaved(loads, record, at));
  }

  /** Fields changed here on any items; `change` answers the same object for those it leaves alone. */
  update(change: (item: ProjectItem) => ProjectItem): void {
    this.change((loads, at) => applyChange(loads, change, at));
  }

  dispose(): void {
    this.disposed = true;
    this.cancelIdle?.();
    this.listeners.clear();
  }

  /** The background starts at an idle moment when nothing wanted is still to be read: the cards in view come first. */
  private startBackgroundWhenIdle(): void {
    if (this.background || this.cancelIdle) return;
    this.cancelIdle = this.options.whenIdle(() => {
      this.cancelIdle = null;
      if (this.wanted.size > 0) {
        this.startBackgroundWhenIdle();
        return;
      }
      this.background = true;
      void this.pump();
    });
  }

  private change(plan: (loads: ItemLoads, at: number) => ItemLoads): void {
    const next = plan(this.loads, this.next());
    if (next === this.loads) return;
    this.loads = next;
    this.publish(true);
    this.settleWaiters();
  }

  /** The next number of the rising count that orders reads and changes. */
  private next(): number {
    return ++this.count;
  }

  private async pump(): Promise<void> {
    if (this.pumping) return;
    this.pumping = true;
    try {
      while (!this.disposed) {
        const urgent = this.wanted.size > 0;
        const ids = nextReads(this.loads, this.wanted, urgent ? RECORDS_PER_READ : RECORDS_PER_IDLE_READ, this.background);
        if (ids.length === 0) return;
        const at = this.next();
        let records: ProjectItem[];
        try {
          records = await this.reads.records(this.folderId, ids);
        } catch (error) {
          this.fail(error);
          return;
        }
        if (this.disposed) return;
        this.loads = applyRecords(this.loads, ids, records, at);
        this.forgetSettled();
        this.publish(urgent);
        this.settleWaiters();
      }
    } finally {
      this.pumping = false;
    }
  }

  private fail(error: unknown): void {
    this.background = false;
    this.cancelIdle?.();
    this.cancelIdle = null;
    this.wanted.clear();
    const waiters = this.waiters;
    this.waiters = [];
    for (const waiter of waiters) waiter.reject(error);
    this.options.onError(error);
  }

  /** Wanted ids that are no longer pending (read, or gone) are wanted no more. */
  private forgetSettled(): void {
    for (const id of this.wanted) if (!this.loads.pending.has(id)) this.wanted.delete(id);
  }

  private settleWaiters(): void {
    this.waiters = this.waiters.filter((waiter) => {
      if (waiter.ids.some((id) => this.loads.pending.has(id))) return true;
      waiter.resolve(this.present(waiter.ids));
      return false;
    });
  }

  private present(ids: readonly number[]): ProjectItem[] {
    const wanted = new Set(ids);
    return this.loads.items.filter((item) => wanted.has(item.id));
  }

  private publish(urgent: boolean): void {
    for (const listener of this.listeners) listener(urgent);
  }
}

