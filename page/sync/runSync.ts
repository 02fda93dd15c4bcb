// The sync engine: keeps the vault of every device of one account equal
// through the sync server. It works on vault files, never on database rows
// other than its own `sync_state` and cursor; pulled files go into the vault
// unmarked, so the importer applies them like outside edits.
//
// States (one engine per page; `SyncEngine`):
//  1. Off: no run; status enabled false, channel "offline".
//     start() → Running when `loadConfig` finds a configuration, else stays Off.
//  2. Running: a `Run` holds the configuration, an abort controller for every
//     request of the run, its timers and its "vault-changed" subscription.
//     start() queues one pull and one full push and opens the event loop.
//     The channel is "sse" while a stream is open (`handleStreamOpened`),
//     "poll" while it is down and the engine reconnects with back-off
//     (`eventLoop`), and "offline" after a failed job (`handleSyncError`) or
//     a stream that could not reach the server (`handleStreamClosed`), until
//     a job succeeds or a stream opens.
//  3. Running → Off: stop() (disconnect, location change), or a SyncAuthError
//     (`handleSyncError`). Stopping aborts the run's requests in flight,
//     cancels its timers and its subscription, and waits for the job chain.
//
// Invariants:
//  - Jobs (`pull`, `push`) run one at a time on the chain; a push uploads at
//    most three files at once. Every job checks the stopped flag before it
//    starts and between files.
//  - At most one pull waits (`schedulePull`), queued on the chain or for its
//    gap: a burst of announcements, a push's own uploads echoed by the stream
//    among them, costs the pull in flight and one more. No pull starts sooner
//    than `PULL_GAP_MS` after the last one began, whatever asked for it, so a
//    server that announces a seq its change list never reaches, or a stream
//    that opens and ends again and again, costs one pull a second at most.
//  - The event stream's reconnection wait starts at 1 s and doubles up to
//    60 s while streams fail or end before they have lived
//    `STREAM_SETTLED_MS`; it starts over after one that lived that long,
//    unless the server broke it with an endless line (`planReconnect`).
//  - `pendingCount` counts the files of the push that is running; a push
//    that fails leaves the count of what it did not send (`Run.unsent`),
//    shown with its error until a push sends them; one that stops leaves 0.
//  - A pull runs whenever the event stream opens (a change announced while it
//    was down is not announced again) and `POLL_MS` after the last one began
//    (`armPoll`), stream or no stream (an open stream can still lose
//    announcements).
//  - A push that failed for want of a connection is owed (`Run.pushOwed`):
//    a full push follows as soon as the server answers again, a stream
//    opening or a pull succeeding, not at the next full push. One that the
//    server answered with an error is tried again after a back-off of 1 s,
//    doubling up to 60 s (`retryPush`). Every push takes along what a failed
//    one did not send.
//  - The status's error stays until a request succeeds: a job, or a stream
//    opening; the error of an unsent push stays until a push succeeds. It is
//    the failure's kind in words (`syncFailureText`); the details, the
//    request's address among them, go to the console only. The channel is
//    "offline" only while the server cannot be reached: a server that
//    answers with errors is not offline.
//  - A `sync_state` row is written right after what it records: an accepted
//    upload, or a pulled file written. A pulled file is thus not pushed back.
//    The rows of uploads accepted while one statement commits go together in
//    the next (`RowWriter`); a push ends only when all are written.
//  - The cursor never moves past a remote change that failed in a way a retry
//    can mend (network, server, 401, vault write); only a blob that cannot be
//    opened, or that does not belong to its file id, is passed over for good.
//    An answer whose seq is below the cursor asked with, or an upload given
//    a seq not beyond the cursor, means the server's history went back
//    (restored from a backup): the pull asks again from 0, and the remote
//    times of the rows keep what is applied from coming again.
//  - A pull from 0 (`Run.fromZero`: at each start, every `FULL_CHECK_MS`,
//    at "지금 동기화", and whenever the history went back) is followed by
//    a full push that also sends again what the server lost: every
//    agreement that its whole list lacks or holds older
//    (`planServerRepair`), deletions included. It compares times, not
//    bodies; a restore that others pushed past this device's cursor is
//    caught so. An update or deletion no newer than the agreement is never
//    applied, so an old version the restored server lists again never
//    brings back a file deleted later.
import { EventLineTooLong } from '../platform/eventStream';
import {
  downloadFile,
  fetchChanges,
  getClockSkew,
  readSyncEvents,
  serverNow,
  SyncAnswerTooLarge,
  SyncAnswerUnreadable,
  SyncAuthError,
  SyncConnectionError,
  SyncHttpError,
  syncFailureText,
  uploadFile,
  type SyncChange,
  type SyncConfig,
} from './client';
import { sha256Hex, utf8 } from '../text/bytes';
import { openEnvelope, sealEnvelope } from './envelope';
import { fileIdFor } from './keys';
import {
  binaryHash,
  cursorAfterPull,
  deletionTime,
  isDirty,
  latestChanges,
  orderChanges,
  planFullPush,
  planReconnect,
  planServerRepair,
  remoteChangeAction,
  SSE_BACKOFF_MAX_MS,
  SSE_BACKOFF_START_MS,
  syncFileClass,
  type HashCacheEntry,
  type PushCandidate,
  type SyncStateEntry,
} from './planSync';
import { isAlreadyStored, isRefusedForGood } from './nativeRefusals';
import type { SyncStore } from './syncStore';
import type { HeldHashes, SyncVault, VaultFileEntry } from './syncVault';

export const PUSH_IDLE_MS = 30_000;
export const PUSH_FLUSH_MS = 1000;
export const FLUSH_WINDOW_MS = 5000;
export const FULL_PUSH_MS = 300_000;
export const POLL_MS = 60_000;
/** The whole list is compared with every agreement this often (and at each start). */
export const FULL_CHECK_MS = 30 * 60_000;
export const PULL_GAP_MS = 1000;
export const UPLOAD_PARALLEL = 3;
export const READ_BATCH = 100;

export interface SyncStatus {
  enabled: boolean;
  channel: 'sse' | 'poll' | 'offline';
  syncing: boolean;
  lastSyncMs: number | null;
  /** Files left in the running push, or left unsent by a failed one until a push sends them. */
  pendingCount: number;
  error: string | null;
  clockSkewMs: number;
}

export const INITIAL_SYNC_STATUS: SyncStatus = {
  enabled: false,
  channel: 'offline',
  syncing: false,
  lastSyncMs: null,
  pendingCount: 0,
  error: null,
  clockSkewMs: 0,
};

/** What the engine works with; the page wires the native vault and its database. */
export interface SyncEnvironment {
  vault: SyncVault;
  store: SyncStore;
  /** The stored configuration, or none when sync is not connected. */
  loadConfig(): Promise<SyncConfig | null>;
}

/** A remote file that no retry will make usable; its change is passed over. */
class RejectedRemoteFile extends Error {}

/** The local file changed between the engine's look at it and its write or deletion: the local edit is the newer one after all. */
class LocalChanged extends Error {
  constructor(readonly rel: string) {
    super(`local file changed: ${rel}`);
  }
}

async function refusedForGood<T>(work: Promise<T>): Promise<T> {
  try {
    return await work;
  } catch (error) {
    if (isRefusedForGood(error)) throw new RejectedRemoteFile(String(error));
    throw error;
  }
}

interface Run {
  config: SyncConfig;
  stopped: boolean;
  abort: AbortController;
  timers: Set<ReturnType<typeof setTimeout>>;
  intervals: Set<ReturnType<typeof setInterval>>;
  unlisten?: () => void;
  /** Path → hash of the text at that mtime and size; spares re-reading unchanged files. */
  hashCache: Map<string, HashCacheEntry>;
  /** A pull waits for its gap after the last one; one is queued on the chain and has not started yet; one is running. */
  pullWaiting: boolean;
  pullQueued: boolean;
  pullRunning: boolean;
  /** A full push goes on the chain right after the waiting pull. */
  fullPushAfterPull: boolean;
  /** When the last pull started (ms), 0 before the first. */
  lastPullMs: number;
  /** The highest seq announced since the last pull started, and whether the cursor is being read to compare with it. */
  announcedSeq: number;
  checkingCursor: boolean;
  /** An event stream is open. */
  streamOpen: boolean;
  /** The check due `POLL_MS` after the last pull began. */
  pollTimer?: ReturnType<typeof setTimeout>;
  /** A push failed for want of a connection; a full push follows once the server answers. */
  pushOwed: boolean;
  /** The next pull asks for the server's whole list and compares it with every agreement. */
  fromZero: boolean;
  /** The server's whole list (one entry per file id) from a pull from 0, for the next full push to compare. */
  serverList?: SyncChange[];
  /** A full push waits on the chain and has not started. */
  fullPushQueued: boolean;
  /** What a failed push did not send (null paths: a full push), and its error; the next push takes it along. */
  unsent?: { paths: string[] | null; error: string };
  /** The wait before a push that the server answered with an error is tried again, and its timer. */
  retryMs: number;
  retryTimer?: ReturnType<typeof setTimeout>;
}

/**
 * Writes the rows of accepted uploads as they come: whatever arrives while a
 * statement commits goes in the next one, so a push of many files costs a
 * few commits, not one each. After a failed write `add` raises it, so no
 * further upload starts; `flush` waits for the rest and raises it too.
 */
class RowWriter {
  private waiting: SyncStateEntry[] = [];
  private writing: Promise<void> = Promise.resolve();
  private active = false;
  private failure: { error: unknown } | undefined;

  constructor(private readonly store: SyncStore) {}

  add(row: SyncStateEntry): void {
    if (this.failure) throw this.failure.error;
    this.waiting.push(row);
    if (this.active) return;
    this.active = true;
    this.writing = this.drain();
  }

  async flush(): Promise<void> {
    await this.writing;
    if (this.failure) throw this.failure.error;
  }

  private async drain(): Promise<void> {
    try {
      while (this.waiting.length) {
        const batch = this.waiting;
        this.waiting = [];
        await this.store.saveRows(batch);
      }
    } catch (error) {
      this.failure ??= { error };
      this.waiting = [];
    } finally {
      this.active = false;
    }
  }
}

interface Conflict {
  rel: string;
  fileId: string;
  serverTime: number;
}

interface PushSet {
  dirty: PushCandidate[];
  absent: SyncStateEntry[];
  /** Agreed deletions the server lost, sent again at their agreed time. */
  redelete: SyncStateEntry[];
}

/** A failure the server answered: it is reachable, and the request may succeed later. */
const answeredByServer = (error: unknown) =>
  error instanceof SyncHttpError || error instanceof SyncAnswerUnreadable || error instanceof SyncAnswerTooLarge;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class SyncEngine {
  private status: SyncStatus = { ...INITIAL_SYNC_STATUS };
  private readonly listeners = new Set<(status: SyncStatus) => void>();
  private current: Run | null = null;
  private chain: Promise<void> = Promise.resolve();
  private lifecycle: Promise<void> = Promise.resolve();
  private readonly pending = new Set<string>();
  private pushTimer: ReturnType<typeof setTimeout> | undefined;
  private flushUntil = 0;

  constructor(private readonly env: SyncEnvironment) {}

  /** Stops any run, then starts one from the stored configuration (or records "off"). */
  start(): Promise<void> {
    return this.serialize(async () => {
      await this.stopRun();
      const config = await this.env.loadConfig();
      if (!config) {
        this.setStatus({ enabled: false, channel: 'offline' });
        return;
      }
      const run: Run = {
        config,
        stopped: false,
        abort: new AbortController(),
        timers: new Set(),
        intervals: new Set(),
        hashCache: new Map(),
        pullWaiting: false,
        pullQueued: false,
        pullRunning: false,
        fullPushAfterPull: false,
        lastPullMs: 0,
        announcedSeq: 0,
        checkingCursor: false,
        streamOpen: false,
        pushOwed: false,
        fromZero: true,
        fullPushQueued: false,
        retryMs: SSE_BACKOFF_START_MS,
      };
      this.current = run;
      this.setStatus({ enabled: true, error: null });
      try {
        run.unlisten = await this.env.vault.onChanged((paths) => this.handleVaultChanged(run, paths));
      } catch (error) {
        await this.stopRun(run);
        throw error;
      }
      this.schedulePull(run);
      this.schedulePush(run, null);
      void this.eventLoop(run);
      this.every(run, FULL_PUSH_MS, () => this.schedulePush(run, null));
      this.every(run, FULL_CHECK_MS, () => {
        run.fromZero = true;
        this.schedulePull(run, true);
      });
    });
  }

  /** Stops the run, aborting its requests, and waits for the current job; no failure of it stands. */
  stop(): Promise<void> {
    return this.serialize(async () => {
      await this.stopRun();
      this.setStatus({ error: null });
    });
  }

  /** A pull and then a full push, when running; the pull compares the server's whole list. */
  syncNow(): void {
    const run = this.current;
    if (!run) return;
    run.fromZero = true;
    this.schedulePull(run, true);
  }

  /** Pushes pending changes now and, for 5 s, one second after each change. */
  requestFlush(): void {
    const run = this.current;
    if (!run) return;
    this.flushUntil = Date.now() + FLUSH_WINDOW_MS;
    if (this.pending.size) {
      clearTimeout(this.pushTimer);
      this.pushTimer = undefined;
      this.schedulePush(run, this.takePending());
    }
  }

  /** Calls `listener` with a copy of the status now and after every change. */
  subscribe(listener: (status: SyncStatus) => void): () => void {
    this.listeners.add(listener);
    listener({ ...this.status });
    return () => this.listeners.delete(listener);
  }

  getStatus(): SyncStatus {
    return { ...this.status };
  }

  /** Resolves once every job queued so far has settled. */
  async idle(): Promise<void> {
    let seen: Promise<void> | undefined;
    while (seen !== this.chain) {
      seen = this.chain;
      await seen;
    }
  }

  private serialize(step: () => Promise<void>): Promise<void> {
    const next = this.lifecycle.then(step, step);
    this.lifecycle = next.catch(() => undefined);
    return next;
  }

  /** Stops `only` when given (and still current), else whatever runs. */
  private async stopRun(only?: Run): Promise<void> {
    const run = this.current;
    if (only && run !== only) return;
    this.current = null;
    if (run) {
      run.stopped = true;
      run.abort.abort();
      for (const timer of run.timers) clearTimeout(timer);
      for (const interval of run.intervals) clearInterval(interval);
      run.unlisten?.();
    }
    this.pending.clear();
    clearTimeout(this.pushTimer);
    this.pushTimer = undefined;
    this.flushUntil = 0;
    await this.chain;
    this.setStatus({ enabled: false, channel: 'offline', syncing: false, pendingCount: 0 });
  }

  private setStatus(changes: Partial<SyncStatus>): void {
    this.status = { ...this.status, ...changes, clockSkewMs: getClockSkew() };
    for (const listener of this.listeners) listener({ ...this.status });
  }

  // --- timers and scheduling -------------------------------------------------

  private every(run: Run, ms: number, tick: () => void): void {
    run.intervals.add(setInterval(() => !run.stopped && tick(), ms));
  }

  /** Resolves after `ms`, or at once when the run stops. */
  private sleep(run: Run, ms: number): Promise<void> {
    return new Promise((resolve) => {
      const timer = setTimeout(done, ms);
      run.timers.add(timer);
      run.abort.signal.addEventListener('abort', done, { once: true });
      function done() {
        clearTimeout(timer);
        run.timers.delete(timer);
        run.abort.signal.removeEventListener('abort', done);
        resolve();
      }
    });
  }

  /**
   * The next check, `POLL_MS` after the pull that begins now: a pull every
   * minute while the stream is down, and while it is open too, since an open
   * stream can still lose announcements.
   */
  private armPoll(run: Run): void {
    if (run.pollTimer) {
      clearTimeout(run.pollTimer);
      run.timers.delete(run.pollTimer);
    }
    const timer = setTimeout(() => {
      run.timers.delete(timer);
      if (!run.stopped) this.schedulePull(run);
    }, POLL_MS);
    run.pollTimer = timer;
    run.timers.add(timer);
  }

  private handleVaultChanged(run: Run, paths: string[]): void {
    if (run.stopped) return;
    for (const path of paths) this.pending.add(path);
    clearTimeout(this.pushTimer);
    const delay = Date.now() < this.flushUntil ? PUSH_FLUSH_MS : PUSH_IDLE_MS;
    this.pushTimer = setTimeout(() => {
      this.pushTimer = undefined;
      if (!run.stopped) this.schedulePush(run, this.takePending());
    }, delay);
  }

  private takePending(): string[] {
    const paths = [...this.pending];
    this.pending.clear();
    return paths;
  }

  private enqueue(run: Run, job: () => Promise<void>): void {
    this.chain = this.chain
      .then(async () => {
        if (run.stopped) return;
        try {
          await job();
        } catch (error) {
          this.handleSyncError(run, error);
        }
      })
      .catch((error) => console.error('[sync] 작업 실패:', error));
  }

  private schedulePush(run: Run, paths: string[] | null): void {
    if (!paths) run.fullPushQueued = true;
    this.enqueue(run, () => {
      if (!paths) run.fullPushQueued = false;
      return this.push(run, paths);
    });
  }

  /**
   * Queues a pull unless one waits already, which then brings every change
   * so far; a pull asked for sooner than `PULL_GAP_MS` after the last one
   * began waits for the gap first. With `thenFullPush`, a full push follows
   * it on the chain.
   */
  private schedulePull(run: Run, thenFullPush = false): void {
    if (thenFullPush) run.fullPushAfterPull = true;
    if (run.pullWaiting) return;
    if (run.pullQueued) return this.pushAfterPull(run);
    const wait = run.lastPullMs + PULL_GAP_MS - Date.now();
    if (wait <= 0) return this.enqueuePull(run);
    run.pullWaiting = true;
    void this.sleep(run, wait).then(() => {
      run.pullWaiting = false;
      if (!run.stopped) this.enqueuePull(run);
    });
  }

  private pushAfterPull(run: Run): void {
    if (!run.fullPushAfterPull) return;
    run.fullPushAfterPull = false;
    this.schedulePush(run, null);
  }

  private enqueuePull(run: Run): void {
    run.pullQueued = true;
    this.enqueue(run, async () => {
      run.pullQueued = false;
      run.pullRunning = true;
      run.announcedSeq = 0; // this pull brings whatever was announced so far
      let handedBack: string[];
      try {
        handedBack = await this.pull(run);
      } finally {
        run.pullRunning = false;
        // what was announced while it ran and its answer did not reach
        this.handleAnnounced(run, run.announcedSeq);
      }
      if (handedBack.length && !run.stopped) await this.push(run, handedBack);
      // The whole list goes to a full push, the one queued behind or one of its own.
      if (run.serverList && !run.fullPushQueued && !run.stopped) this.schedulePush(run, null);
      this.handleServerAnswered(run);
    });
    this.pushAfterPull(run);
  }

  /** The server answers again: what failed to push for want of a connection goes now. */
  private handleServerAnswered(run: Run): void {
    if (!run.pushOwed || run.stopped) return;
    run.pushOwed = false;
    this.schedulePush(run, null);
  }

  private handleSyncError(run: Run, error: unknown): void {
    if (run.stopped) return; // an abort by stop() is no failure
    console.error('[sync] 동기화 실패:', error);
    if (error instanceof SyncAuthError) {
      this.setStatus({ error: error.message, syncing: false, pendingCount: 0 });
      void this.serialize(() => this.stopRun(run));
      return;
    }
    // Offline only while the server cannot be reached; one that answered is there.
    let channel = this.status.channel;
    if (error instanceof SyncConnectionError) channel = 'offline';
    else if (answeredByServer(error)) channel = run.streamOpen ? 'sse' : 'poll';
    this.setStatus({ error: syncFailureText(error), syncing: false, pendingCount: run.unsent ? this.status.pendingCount : 0, channel });
  }

  /** The error that stands after a success other than a push: that of a push still unsent. */
  private standingError(run: Run): string | null {
    return run.unsent?.error ?? null;
  }

  // --- event stream ------------------------------------------------------------

  private async eventLoop(run: Run): Promise<void> {
    let backoffMs = SSE_BACKOFF_START_MS;
    while (!run.stopped) {
      // set by the stream's opening, which its reader reports from inside
      const stream = { openedAt: null as number | null };
      let failure: { error: unknown } | undefined;
      try {
        await readSyncEvents(
          run.config,
          (seq) => this.handleAnnounced(run, seq),
          run.abort.signal,
          () => {
            stream.openedAt = Date.now();
            this.handleStreamOpened(run);
          },
        );
      } catch (error) {
        if (run.stopped) return;
        if (error instanceof SyncAuthError) {
          this.handleSyncError(run, error);
          return;
        }
        failure = { error };
      }
      if (run.stopped) return;
      run.streamOpen = false;
      this.handleStreamClosed(stream.openedAt !== null, failure?.error);
      const next = planReconnect(backoffMs, {
        livedMs: stream.openedAt === null ? null : Date.now() - stream.openedAt,
        failed: failure !== undefined,
        brokenLine: failure?.error instanceof EventLineTooLong,
      });
      backoffMs = next.backoffMs;
      if (next.waitMs > 0) await this.sleep(run, next.waitMs);
    }
  }

  /** The server answers: the channel is live, a pull brings what the stream did not announce. */
  private handleStreamOpened(run: Run): void {
    if (run.stopped) return;
    run.streamOpen = true;
    this.setStatus({ channel: 'sse', error: this.standingError(run) });
    this.schedulePull(run, run.pushOwed);
    run.pushOwed = false;
  }

  /**
   * A stream that could not reach the server says so: offline, with the
   * failure. Any other end (the server answered) leaves the word to the
   * pulls, which go on by the poll while the stream is down.
   */
  private handleStreamClosed(opened: boolean, error: unknown): void {
    if (!opened && error instanceof SyncConnectionError) {
      console.warn('[sync] 이벤트 스트림 연결 실패:', error);
      this.setStatus({ channel: 'offline', error: syncFailureText(error) });
    } else if (this.status.channel !== 'offline') {
      this.setStatus({ channel: 'poll' });
    }
  }

  /**
   * A pull when the announced seq is beyond the cursor. Nothing is read while
   * a pull waits (it brings everything) or runs (it checks again when it
   * ends, against the cursor it saved), and one cursor read at a time.
   */
  private handleAnnounced(run: Run, seq: number): void {
    run.announcedSeq = Math.max(run.announcedSeq, seq);
    if (run.stopped || run.pullWaiting || run.pullQueued || run.pullRunning || run.checkingCursor) return;
    run.checkingCursor = true;
    this.env.store
      .readCursor()
      .then((cursor) => {
        run.checkingCursor = false;
        if (run.announcedSeq > cursor && !run.pullRunning) this.schedulePull(run);
      })
      .catch((error) => {
        run.checkingCursor = false;
        this.handleSyncError(run, error);
      });
  }

  // --- push ------------------------------------------------------------------------

  /**
   * Pushes `asked` (null: every file), with whatever a failed push left
   * unsent; a full push after a pull from 0 also sends again what the server
   * lost. A failure leaves the unsent paths and error for the next push,
   * which comes after the back-off when the server answered, or once it
   * answers again when it could not be reached.
   */
  private async push(run: Run, asked: string[] | null): Promise<void> {
    this.cancelRetry(run);
    const unsent = run.unsent;
    const paths = !unsent ? asked : asked && unsent.paths ? [...new Set([...unsent.paths, ...asked])] : null;
    const serverList = paths ? undefined : run.serverList;
    if (!paths) run.serverList = undefined;
    try {
      await this.pushOnce(run, paths, serverList);
    } catch (error) {
      if (run.stopped || error instanceof SyncAuthError) throw error;
      run.serverList ??= serverList; // the comparison goes with the next full push
      run.unsent = { paths, error: syncFailureText(error) };
      if (error instanceof SyncConnectionError) run.pushOwed = true;
      else if (answeredByServer(error)) this.retryPush(run);
      throw error;
    }
  }

  private retryPush(run: Run): void {
    const wait = run.retryMs;
    run.retryMs = Math.min(run.retryMs * 2, SSE_BACKOFF_MAX_MS);
    const timer = setTimeout(() => {
      run.timers.delete(timer);
      run.retryTimer = undefined;
      if (!run.stopped) this.schedulePush(run, []);
    }, wait);
    run.retryTimer = timer;
    run.timers.add(timer);
  }

  private cancelRetry(run: Run): void {
    if (!run.retryTimer) return;
    clearTimeout(run.retryTimer);
    run.timers.delete(run.retryTimer);
    run.retryTimer = undefined;
  }

  private async pushOnce(run: Run, paths: string[] | null, serverList?: SyncChange[]): Promise<void> {
    const rows = await this.env.store.loadRows();
    const cursor = await this.env.store.readCursor();
    const { dirty, absent, redelete } = paths
      ? await this.collectPushPaths(run, paths, rows)
      : await this.collectPushAll(run, rows, serverList);
    if (run.stopped) return;
    if (!paths) run.pushOwed = false; // a full push takes whatever was owed
    if (!dirty.length && !absent.length && !redelete.length) {
      if (run.unsent) this.pushSucceeded(run); // what was unsent is there after all
      return;
    }
    this.setStatus({ syncing: true, pendingCount: dirty.length + absent.length + redelete.length });
    const conflicts: Conflict[] = [];
    const written = new RowWriter(this.env.store);
    // Every upload is given a seq beyond the cursor, unless the server's history went back.
    let historyWentBack = false;
    const accepted = (seq: number) => {
      if (seq <= cursor) historyWentBack = true;
    };
    const deletions: { row: SyncStateEntry; timeMs?: number }[] = [
      ...absent.map((row) => ({ row })),
      ...redelete.map((row) => ({ row, timeMs: row.remote_updated_ms })),
    ];
    try {
      await this.inParallel(run, dirty, (file) => this.uploadOne(run, file, written, conflicts, accepted));
      await this.inParallel(run, deletions, ({ row, timeMs }) => this.uploadDeletion(run, row, timeMs, written, conflicts, accepted));
    } catch (error) {
      await written.flush().catch(() => undefined); // the upload's failure is the one to report
      throw error;
    }
    await written.flush();
    for (const conflict of conflicts) {
      if (run.stopped) return;
      try {
        await this.resolveConflict(run, conflict);
      } catch (error) {
        if (error instanceof SyncAuthError || run.stopped) throw error;
        console.error(`[sync] push 충돌 해소 실패 (${conflict.rel}):`, error);
      }
    }
    if (run.stopped) return;
    this.pushSucceeded(run);
    if (historyWentBack) {
      console.warn(`[sync] 서버가 커서 ${cursor} 이하의 변경 번호를 주었습니다: 서버의 기록이 돌아갔으니 처음부터 비교합니다`);
      run.fromZero = true;
      this.schedulePull(run, true);
    }
  }

  private pushSucceeded(run: Run): void {
    run.unsent = undefined;
    run.retryMs = SSE_BACKOFF_START_MS;
    this.setStatus({ syncing: false, pendingCount: 0, lastSyncMs: Date.now(), error: null, ...this.channelAfterSuccess(run) });
  }

  private channelAfterSuccess(run: Run): Partial<SyncStatus> {
    return this.status.channel === 'offline' ? { channel: run.streamOpen ? 'sse' : 'poll' } : {};
  }

  /**
   * Runs `work` over `items`, at most three at a time. After the first
   * failure no new item starts; the ones in flight are awaited and the
   * failure is raised. Whatever was not uploaded stays dirty for later.
   */
  private async inParallel<T>(run: Run, items: T[], work: (item: T) => Promise<void>): Promise<void> {
    let next = 0;
    let failure: { error: unknown } | undefined;
    const lane = async () => {
      while (!failure && !run.stopped && next < items.length) {
        const item = items[next++];
        try {
          await work(item);
        } catch (error) {
          failure ??= { error };
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(UPLOAD_PARALLEL, items.length) }, lane));
    if (failure) throw failure.error;
  }

  private fileDone(): void {
    this.setStatus({ pendingCount: Math.max(0, this.status.pendingCount - 1) });
  }

  private async uploadOne(run: Run, file: PushCandidate, rows: RowWriter, conflicts: Conflict[], accepted: (seq: number) => void): Promise<void> {
    const { keys } = run.config;
    const fileId = await fileIdFor(keys, file.rel);
    const body = file.kind === 'text' ? utf8(file.text ?? '') : await this.env.vault.readBytes(file.rel);
    if (!body) {
      this.fileDone(); // gone since it was collected
      return;
    }
    const blob = await sealEnvelope(keys, fileId, file.rel, body);
    const answer = await uploadFile(run.config, fileId, blob, file.timeMs, run.abort.signal);
    if (answer.ok) {
      accepted(answer.seq);
      rows.add({ rel_path: file.rel, file_id: fileId, last_synced_hash: file.hash, remote_updated_ms: file.timeMs, deleted: 0 });
    } else {
      conflicts.push({ rel: file.rel, fileId, serverTime: answer.remoteUpdatedMs });
    }
    this.fileDone();
  }

  /** A deletion at `timeMs` when given (sent again as agreed), else at the server's now. */
  private async uploadDeletion(
    run: Run,
    row: SyncStateEntry,
    timeMs: number | undefined,
    rows: RowWriter,
    conflicts: Conflict[],
    accepted: (seq: number) => void,
  ): Promise<void> {
    const time = timeMs ?? deletionTime(serverNow(), row);
    const answer = await uploadFile(run.config, row.file_id, null, time, run.abort.signal);
    if (answer.ok) {
      accepted(answer.seq);
      rows.add({ rel_path: row.rel_path, file_id: row.file_id, last_synced_hash: null, remote_updated_ms: time, deleted: 1 });
      run.hashCache.delete(row.rel_path);
    } else {
      conflicts.push({ rel: row.rel_path, fileId: row.file_id, serverTime: answer.remoteUpdatedMs });
    }
    this.fileDone();
  }

  private async collectPushAll(run: Run, rows: Map<string, SyncStateEntry>, serverList?: SyncChange[]): Promise<PushSet> {
    const scan = await this.env.vault.scan();
    const plan = planFullPush(scan, rows, run.hashCache);
    for (const rel of plan.unsupported) console.warn(`[sync] 지원하지 않는 파일 형식이라 동기화하지 않습니다: ${rel}`);
    const dirty = [...plan.binaries];
    const nothing: PushSet = { dirty: [], absent: [], redelete: [] };
    if (!(await this.readCandidates(run, plan.toRead.map((file) => file.rel), rows, dirty))) return nothing;
    if (!serverList) return { dirty, absent: plan.absent, redelete: [] };

    // What the server lost: agreed files it lacks or holds older, sent again
    // as agreed, unless they changed here (then they are dirty already).
    const taken = new Set([...dirty.map((file) => file.rel), ...plan.absent.map((row) => row.rel_path)]);
    const scanned = new Set(scan.map((file) => file.rel));
    const repair = planServerRepair(rows.values(), serverList);
    const resend = repair.resend.filter((row) => scanned.has(row.rel_path) && !taken.has(row.rel_path));
    const redelete = repair.redelete.filter((row) => !scanned.has(row.rel_path) && !taken.has(row.rel_path));
    const texts: string[] = [];
    for (const row of resend) {
      if (syncFileClass(row.rel_path) === 'text') texts.push(row.rel_path);
      else dirty.push({ rel: row.rel_path, kind: 'binary', hash: row.last_synced_hash!, timeMs: row.remote_updated_ms });
    }
    const before = dirty.length;
    if (!(await this.readCandidates(run, texts, rows, dirty, true))) return nothing;
    const files = dirty.length - before + resend.length - texts.length;
    if (files + redelete.length > 0) console.warn(`[sync] 서버가 잃은 파일 ${files}개와 삭제 ${redelete.length}건을 다시 보냅니다`);
    return { dirty, absent: plan.absent, redelete };
  }

  /**
   * Reads `rels` in batches and adds those that changed since their
   * agreement to `into`; with `asAgreed`, those that did not, at their
   * agreed time instead. False when the run stopped meanwhile.
   */
  private async readCandidates(
    run: Run,
    rels: string[],
    rows: Map<string, SyncStateEntry>,
    into: PushCandidate[],
    asAgreed = false,
  ): Promise<boolean> {
    for (let start = 0; start < rels.length; start += READ_BATCH) {
      if (run.stopped) return false;
      const entries = await this.env.vault.readEntries(rels.slice(start, start + READ_BATCH));
      for (const entry of entries) {
        if (!entry) continue; // removed since the scan; the next push sees it absent
        const row = rows.get(entry.rel);
        const hash = await this.hashOf(run, entry);
        if (isDirty(row, hash) === asAgreed) continue;
        into.push({ rel: entry.rel, kind: 'text', hash, timeMs: asAgreed ? row!.remote_updated_ms : entry.mtime_ms, text: entry.text });
      }
    }
    return true;
  }

  private async collectPushPaths(run: Run, paths: string[], rows: Map<string, SyncStateEntry>): Promise<PushSet> {
    const dirty: PushCandidate[] = [];
    const absent: SyncStateEntry[] = [];
    const texts: string[] = [];
    const gone = (rel: string) => {
      const row = rows.get(rel);
      if (row && row.deleted === 0) absent.push(row);
    };
    for (const rel of new Set(paths)) {
      const fileClass = syncFileClass(rel);
      if (fileClass === 'text') texts.push(rel);
      if (fileClass !== 'binary') continue;
      let bytes: Uint8Array | null;
      try {
        bytes = await this.env.vault.readBytes(rel);
      } catch {
        // The watcher reports folders too (a new month folder under
        // "attachments/"); an image that truly cannot be read fails the
        // next full push, which lists files only.
        continue;
      }
      if (!bytes) gone(rel);
      else if (!isAgreedImage(rows.get(rel))) dirty.push({ rel, kind: 'binary', hash: binaryHash(bytes.length), timeMs: serverNow() });
    }
    const entries = await this.env.vault.readEntries(texts);
    for (const [index, rel] of texts.entries()) {
      const entry = entries[index];
      if (!entry) {
        gone(rel);
        continue;
      }
      const hash = await this.hashOf(run, entry);
      if (isDirty(rows.get(rel), hash)) dirty.push({ rel, kind: 'text', hash, timeMs: entry.mtime_ms, text: entry.text });
    }
    return { dirty, absent, redelete: [] };
  }

  private async hashOf(run: Run, entry: VaultFileEntry): Promise<string> {
    const cached = run.hashCache.get(entry.rel);
    if (cached && cached.mtime_ms === entry.mtime_ms && cached.size === entry.size) return cached.hash;
    const hash = await sha256Hex(entry.text);
    run.hashCache.set(entry.rel, { mtime_ms: entry.mtime_ms, size: entry.size, hash });
    return hash;
  }

  // --- pull ------------------------------------------------------------------------

  /**
   * Applies the remote changes after the cursor, or all of them when the run
   * asks from 0 or the server's history went back, keeping the whole list for
   * the full push that follows; answers the paths whose local edit is newer.
   */
  private async pull(run: Run): Promise<string[]> {
    run.lastPullMs = Date.now();
    this.armPoll(run);
    const ask = { whole: run.fromZero };
    run.fromZero = false;
    try {
      return await this.pullChanges(run, ask);
    } catch (error) {
      if (ask.whole) run.fromZero = true; // the comparison is still owed
      throw error;
    }
  }

  /** `ask.whole`: from 0; set when the server's history turns out to have gone back. */
  private async pullChanges(run: Run, ask: { whole: boolean }): Promise<string[]> {
    const cursor = await this.env.store.readCursor();
    let answer = await fetchChanges(run.config, ask.whole ? 0 : cursor, run.abort.signal);
    if (answer.seq < cursor) {
      // The server's history went back (restored or rebuilt): what it holds
      // after its seq is unknown here, so all of it is asked for again.
      console.warn(`[sync] 서버의 변경 번호가 커서 ${cursor}보다 작은 ${answer.seq}(으)로 돌아갔습니다: 처음부터 다시 받습니다`);
      if (!ask.whole) answer = await fetchChanges(run.config, 0, run.abort.signal);
      ask.whole = true;
    }
    const { seq } = answer;
    const changes = latestChanges(answer.changes);
    if (run.stopped) return [];
    if (!changes.length) {
      if (seq !== cursor) await this.env.store.writeCursor(seq);
      if (ask.whole) run.serverList = changes;
      const error = this.standingError(run);
      if (this.status.error !== error || this.status.channel === 'offline') this.setStatus({ error, ...this.channelAfterSuccess(run) });
      return [];
    }
    this.setStatus({ syncing: true });
    const rows = await this.env.store.loadRows();
    const pathOf = new Map([...rows.values()].map((row) => [row.file_id, row.rel_path]));
    const handedBack: string[] = [];
    const retrySeqs: number[] = [];
    let retryError: { error: unknown } | undefined;
    // One change per file id, so each path is met once and its row as loaded
    // is still fresh: jobs are serial, and only this engine writes the rows.
    for (const change of orderChanges(changes, (fileId) => pathOf.get(fileId))) {
      if (run.stopped) return [];
      try {
        const path = await this.applyRemoteChange(run, change, pathOf.get(change.fileId), rows);
        if (path) handedBack.push(path);
      } catch (error) {
        if (error instanceof SyncAuthError || run.stopped) throw error;
        console.error(`[sync] 원격 변경 적용 실패 (${change.fileId.slice(0, 8)}…):`, error);
        if (!(error instanceof RejectedRemoteFile)) {
          retrySeqs.push(change.seq);
          retryError ??= { error };
        }
      }
    }
    await this.env.store.writeCursor(cursorAfterPull(seq, retrySeqs));
    if (ask.whole) run.serverList = changes;
    if (retryError) throw retryError.error;
    this.setStatus({ syncing: false, lastSyncMs: Date.now(), error: this.standingError(run), ...this.channelAfterSuccess(run) });
    return handedBack;
  }

  private async applyRemoteChange(
    run: Run,
    change: SyncChange,
    path: string | undefined,
    rows: Map<string, SyncStateEntry>,
  ): Promise<string | null> {
    const row = path === undefined ? undefined : rows.get(path);
    const action = remoteChangeAction(change, path, row);
    if (action === 'ignore') return null;
    const local = path === undefined ? undefined : await this.localSide(run, row, path, change.updatedMs);
    if (local === 'newer') return path!;
    try {
      if (action === 'delete') await this.removeLocal(run, path!, change.fileId, change.updatedMs, local);
      else await this.pullFile(run, change.fileId, local);
    } catch (error) {
      // Saved into here since the look: pushed like any local edit.
      if (error instanceof LocalChanged) return error.rel;
      throw error;
    }
    return null;
  }

  /**
   * The text at `path` against a remote change of `remoteMs`: "newer" when
   * it changed here since the last agreement, later than the remote; else
   * what the remote may replace (the hash of the text looked at, null for no
   * file), so that a save made here after the look is never lost; undefined
   * when the engine does not look.
   */
  private async localSide(run: Run, row: SyncStateEntry | undefined, path: string, remoteMs: number): Promise<'newer' | HeldHashes | undefined> {
    // Images are never pushed again once agreed, and other kinds never at all.
    if (!row || row.deleted === 1 || syncFileClass(path) !== 'text') return undefined;
    const [entry] = await this.env.vault.readEntries([path]);
    if (!entry) return [null];
    const hash = await this.hashOf(run, entry);
    return hash !== row.last_synced_hash && entry.mtime_ms > remoteMs ? 'newer' : [hash];
  }

  private async removeLocal(run: Run, rel: string, fileId: string, timeMs: number, held?: HeldHashes): Promise<void> {
    const gone = await this.env.vault.remove(rel, held).catch(() => true);
    if (!gone) throw new LocalChanged(rel);
    run.hashCache.delete(rel);
    await this.env.store.saveRow({ rel_path: rel, file_id: fileId, last_synced_hash: null, remote_updated_ms: timeMs, deleted: 1 });
  }

  /** Downloads, opens and writes one file, only over `held` when given; false when the server has none. */
  private async pullFile(run: Run, fileId: string, held?: HeldHashes): Promise<boolean> {
    const { keys } = run.config;
    let download;
    try {
      download = await downloadFile(run.config, fileId, run.abort.signal);
    } catch (error) {
      // the same blob is as large at every retry
      if (error instanceof SyncAnswerTooLarge) throw new RejectedRemoteFile(error.message);
      throw error;
    }
    if (!download) return false;
    let opened;
    try {
      opened = await openEnvelope(keys, fileId, download.blob);
    } catch (error) {
      throw new RejectedRemoteFile(`envelope does not open: ${errorText(error)}`);
    }
    const { rel, body } = opened;
    // The file id is one-way: only a path that maps back to it may be written,
    // or one file could overwrite another under a foreign name.
    if ((await fileIdFor(keys, rel)) !== fileId) throw new RejectedRemoteFile(`envelope path does not belong to its file id: ${rel}`);
    const save = (hash: string | null) =>
      this.env.store.saveRow({ rel_path: rel, file_id: fileId, last_synced_hash: hash, remote_updated_ms: download.updatedMs, deleted: 0 });
    switch (syncFileClass(rel)) {
      case 'text': {
        const text = new TextDecoder().decode(body);
        const meta = await refusedForGood(this.env.vault.writeText(rel, text, held));
        if (meta === null) throw new LocalChanged(rel);
        const hash = await sha256Hex(text);
        run.hashCache.set(rel, { mtime_ms: meta.mtime_ms, size: meta.size, hash });
        await save(hash);
        break;
      }
      case 'binary':
        try {
          await refusedForGood(this.env.vault.saveAttachment(rel.slice('attachments/'.length), body));
        } catch (error) {
          if (!isAlreadyStored(error)) throw error;
        }
        await save(binaryHash(body.length));
        break;
      case 'unsupported':
        console.warn(`[sync] 지원하지 않는 파일 형식이라 적용하지 않습니다: ${rel}`);
        await save(null);
    }
    return true;
  }

  /** After a 409: the newer side wins; a version gone from the server is deleted here. */
  private async resolveConflict(run: Run, { rel, fileId, serverTime }: Conflict): Promise<void> {
    const row = await this.env.store.readRow(rel);
    const local = await this.localSide(run, row, rel, serverTime);
    if (local === 'newer') return; // stays dirty for a later push
    try {
      if (await this.pullFile(run, fileId, local)) return;
      await this.removeLocal(run, rel, fileId, serverTime, local);
    } catch (error) {
      if (!(error instanceof LocalChanged)) throw error; // saved into meanwhile: dirty for a later push
    }
  }
}

/** An image agreed with the server is never uploaded again. */
function isAgreedImage(row: SyncStateEntry | undefined): boolean {
  return !!row && row.deleted === 0;
}
