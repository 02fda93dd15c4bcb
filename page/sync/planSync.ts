// Pure decisions of the sync engine: which class a vault path has, in which
// order remote changes apply, what a push must upload or delete, what one
// remote change calls for, and how far the cursor may move. Nothing here reads
// the vault, the database or the network; runSync.ts does that.
import type { VaultFileMeta } from '../vault/commands';
import type { SyncChange } from './client';

/** What was last agreed with the server for one vault path (a `sync_state` row). */
export interface SyncStateEntry {
  rel_path: string;
  file_id: string;
  /** SHA-256 hex of the text, "bin:" + size for an image, null for a deletion. */
  last_synced_hash: string | null;
  remote_updated_ms: number;
  deleted: number;
}

export type { VaultFileMeta };

export interface HashCacheEntry {
  mtime_ms: number;
  size: number;
  hash: string;
}

export type SyncFileClass = 'text' | 'binary' | 'unsupported';

/** Markdown and JSON travel as text; other files under "attachments/" as bytes. */
export function syncFileClass(rel: string): SyncFileClass {
  if (rel.endsWith('.md') || rel.endsWith('.json')) return 'text';
  if (rel.startsWith('attachments/')) return 'binary';
  return 'unsupported';
}

/**
 * Folders first (shallower before deeper), then notes, cards, attachment
 * records, images, tombstones and the rest, so that the importer meets a
 * folder before its items and an item before its deletion marker.
 */
export function pullPriority(rel: string): number {
  if (rel.startsWith('notes/') && rel.endsWith('/_folder.md')) return Math.min(0.9, rel.split('/').length / 100);
  if (rel.startsWith('notes/')) return 1;
  if (rel.startsWith('.corviknote/cards/')) return 2;
  if (rel.startsWith('attachments/')) return rel.endsWith('.json') ? 3 : 4;
  if (rel.startsWith('.corviknote/tombstones/')) return 5;
  return 6;
}

const FILE_ID = /^[0-9a-f]{64}$/;

/**
 * One change per file id, the one with the highest seq: the server answers
 * a file's newest state, so applying the earlier entries of the same file
 * again would only fetch the same blob again. An entry whose file id is not
 * 64 lower-case hex characters names no file of ours and would change the
 * request path, so it is left out.
 */
export function latestChanges(changes: SyncChange[]): SyncChange[] {
  const latest = new Map<string, SyncChange>();
  for (const change of changes) {
    if (!FILE_ID.test(change.fileId)) continue;
    const seen = latest.get(change.fileId);
    if (!seen || change.seq > seen.seq) latest.set(change.fileId, change);
  }
  return [...latest.values()];
}

/** Changes in pull order; a file id without a known path ranks 1.5, or 5 for a deletion. */
export function orderChanges(changes: SyncChange[], pathOf: (fileId: string) => string | undefined): SyncChange[] {
  const rank = (change: SyncChange) => {
    const path = pathOf(change.fileId);
    if (path !== undefined) return pullPriority(path);
    return change.deleted ? 5 : 1.5;
  };
  return changes
    .map((change) => ({ change, rank: rank(change) }))
    .sort((a, b) => a.rank - b.rank || a.change.seq - b.change.seq)
    .map(({ change }) => change);
}

/** A file whose content differs from the last agreement: no row, a deleted row, or another hash. */
export function isDirty(row: SyncStateEntry | undefined, hash: string): boolean {
  return !row || row.deleted === 1 || row.last_synced_hash !== hash;
}

export function binaryHash(size: number): string {
  return `bin:${size}`;
}

export interface PushCandidate {
  rel: string;
  kind: 'text' | 'binary';
  hash: string;
  /** X-Updated-Ms of the upload. */
  timeMs: number;
  /** The text to upload (text files only). */
  text?: string;
}

export interface FullPushPlan {
  /** Images never agreed (or agreed deleted): dirty without reading. */
  binaries: PushCandidate[];
  /** Text files that must be read to know whether they changed. */
  toRead: VaultFileMeta[];
  unsupported: string[];
  /** Agreed files that are no longer in the vault. */
  absent: SyncStateEntry[];
}

/**
 * The first half of a full push, from a scan of the vault: images are
 * compared by existence only (never pushed again once agreed); a text file
 * whose cached hash still matches its agreed hash is skipped unread.
 */
export function planFullPush(
  scan: VaultFileMeta[],
  rows: Map<string, SyncStateEntry>,
  cache: Map<string, HashCacheEntry>,
): FullPushPlan {
  const plan: FullPushPlan = { binaries: [], toRead: [], unsupported: [], absent: [] };
  const scanned = new Set<string>();
  for (const file of scan) {
    scanned.add(file.rel);
    const row = rows.get(file.rel);
    switch (syncFileClass(file.rel)) {
      case 'unsupported':
        plan.unsupported.push(file.rel);
        break;
      case 'binary':
        if (!row || row.deleted === 1) {
          plan.binaries.push({ rel: file.rel, kind: 'binary', hash: binaryHash(file.size), timeMs: file.mtime_ms });
        }
        break;
      case 'text': {
        const cached = cache.get(file.rel);
        const unchanged = cached && cached.mtime_ms === file.mtime_ms && cached.size === file.size;
        if (unchanged && row && row.deleted === 0 && row.last_synced_hash === cached.hash) break;
        plan.toRead.push(file);
      }
    }
  }
  for (const row of rows.values()) if (row.deleted === 0 && !scanned.has(row.rel_path)) plan.absent.push(row);
  return plan;
}

/** The time a local deletion is uploaded with: never older than what the server gave. */
export function deletionTime(serverNowMs: number, row: SyncStateEntry): number {
  return Math.max(serverNowMs, row.remote_updated_ms + 1);
}

/**
 * What one remote change calls for, before looking at the local file:
 * "ignore" when it is already applied: the agreement is as new or newer,
 * whether it agreed on a text or on a deletion (a restored server lists old
 * versions again, and an update older than an agreed deletion must not bring
 * the file back), or a deletion names nothing known; "delete" or "pull"
 * otherwise, each unless the local file turns out newer, which the runner
 * checks when `path` is known.
 */
export function remoteChangeAction(
  change: SyncChange,
  path: string | undefined,
  row: SyncStateEntry | undefined,
): 'ignore' | 'delete' | 'pull' {
  if (row && row.remote_updated_ms >= change.updatedMs) return 'ignore';
  if (change.deleted) return path === undefined || !row ? 'ignore' : 'delete';
  return 'pull';
}

/** What the server lost of this device's agreements, found against its whole list. */
export interface ServerRepair {
  /** Agreed files that the server lacks, or holds in an older version (or deleted earlier). */
  resend: SyncStateEntry[];
  /** Agreed deletions of files that the server holds alive in an older version. */
  redelete: SyncStateEntry[];
}

/**
 * Compares every agreement with the server's list from 0 (one entry per file
 * id, `latestChanges`), by times only: what the server lacks or holds older
 * than agreed was lost there (a restore from a backup) and goes again, at the
 * time it was agreed. Files the server holds newer were pulled already; a
 * file pulled in a form never stored (null hash) has nothing to send.
 */
export function planServerRepair(rows: Iterable<SyncStateEntry>, serverList: SyncChange[]): ServerRepair {
  const onServer = new Map(serverList.map((change) => [change.fileId, change]));
  const repair: ServerRepair = { resend: [], redelete: [] };
  for (const row of rows) {
    const remote = onServer.get(row.file_id);
    const olderThere = !remote || remote.updatedMs < row.remote_updated_ms;
    if (!olderThere) continue;
    if (row.deleted === 0 && row.last_synced_hash !== null) repair.resend.push(row);
    else if (row.deleted === 1 && remote && !remote.deleted) repair.redelete.push(row);
  }
  return repair;
}

/**
 * The cursor to keep after a pull: the server's seq, unless a change failed
 * in a way that a retry can mend; then just before the first such change, so
 * the next pull brings it again. Changes applied beyond it come again too and
 * are ignored as already applied.
 */
export function cursorAfterPull(answerSeq: number, retrySeqs: number[]): number {
  return retrySeqs.length ? Math.min(answerSeq, Math.min(...retrySeqs) - 1) : answerSeq;
}

export const SSE_BACKOFF_START_MS = 1000;
export const SSE_BACKOFF_MAX_MS = 60_000;
/**
 * A stream that lived less than this counts as a failed connection: a proxy
 * that does not stream answers 200 and ends at once, again and again.
 */
export const STREAM_SETTLED_MS = 10_000;

function nextBackoff(ms: number): number {
  return Math.min(ms * 2, SSE_BACKOFF_MAX_MS);
}

/** How one event stream ended. */
export interface StreamEnd {
  /** How long it was open, or null when it never opened. */
  livedMs: number | null;
  /** It failed (dropped, silent, refused) rather than ended. */
  failed: boolean;
  /** The server broke it with a line that never ends. */
  brokenLine: boolean;
}

/**
 * The wait before the next stream, and the back-off after that one. A stream
 * that lived a while starts the back-off over: one that ended is reopened at
 * once, one that failed after 1 s. Any other (never opened, ended or failed
 * soon, or broken by an endless line) waits the back-off, which doubles up
 * to 60 s.
 */
export function planReconnect(backoffMs: number, end: StreamEnd): { waitMs: number; backoffMs: number } {
  const settled = end.livedMs !== null && end.livedMs >= STREAM_SETTLED_MS && !end.brokenLine;
  if (settled && !end.failed) return { waitMs: 0, backoffMs: SSE_BACKOFF_START_MS };
  if (settled) return { waitMs: SSE_BACKOFF_START_MS, backoffMs: nextBackoff(SSE_BACKOFF_START_MS) };
  return { waitMs: backoffMs, backoffMs: nextBackoff(backoffMs) };
}
