// Pure decisions of the importer: which vault paths it reads, in which order
// the files of a batch apply, what a file naming a uid that another file
// holds is, and how the list of parked links changes.
// Nothing here reads the vault or the database; runImport.ts does.
import { dirOf, isSyncConflictName, vaultFileClass, type VaultFileClass } from './names';

export type ImportClass = Exclude<VaultFileClass, 'other'>;

/** Folders before their items, items before their cards and attachments, deletions last. */
export const IMPORT_ORDER: readonly ImportClass[] = ['folder', 'item', 'cards', 'attachment-meta', 'tombstone'];

export interface ImportStep<T> {
  cls: ImportClass;
  entry: T;
}

const depth = (rel: string) => rel.split('/').length;

/** True for a path the importer reads: one of its classes, and no copy left by a file-syncing tool. */
export function isImportable(rel: string): boolean {
  return vaultFileClass(rel) !== 'other' && !isSyncConflictName(rel);
}

/** The importable entries in the order they apply: by class, then shallow paths first, else as given. */
export function planImport<T extends { rel: string }>(entries: readonly T[]): ImportStep<T>[] {
  return entries
    .map((entry, position) => ({ entry, position, cls: vaultFileClass(entry.rel) }))
    .filter((step): step is typeof step & { cls: ImportClass } => step.cls !== 'other' && !isSyncConflictName(step.entry.rel))
    .map((step) => ({ ...step, order: IMPORT_ORDER.indexOf(step.cls), depth: depth(step.entry.rel) }))
    .sort((a, b) => a.order - b.order || a.depth - b.depth || a.position - b.position)
    .map(({ cls, entry }) => ({ cls, entry }));
}

/** Another indexed file of the uid that a file names, as it is now. */
export interface OtherFile {
  rel: string;
  /** SHA-256 of its text now; null when it is gone (an unreadable one counts as other text). */
  hash: string | null;
  /** The `last_hash` its index row held before this batch: the text the program itself knows there. */
  knownHash: string | null;
}

/** A file that names a uid whose row exists, at a path not indexed for that uid. */
export interface Claim {
  rel: string;
  hash: string;
  /** Its `updated` is later than the row's. */
  newer: boolean;
  /** It lies where the row's folder (for a folder: its parent, its own directory named by its uid) is. */
  sameFolder: boolean;
  /** Where the row's file belongs now. */
  currentPath: string;
}

/**
 * What such a file is to the uid:
 *  - "apply": the uid's file has moved here (the others are gone), or this
 *    is a later version brought from elsewhere while the old file, which
 *    still holds what the program knows, waits to be removed by whoever
 *    moved it; or, holding the same text, it is where the row's file
 *    belongs now. Newest wins then decides its text, and the others go
 *    only when their text is held elsewhere.
 *  - "split": a copy, edited or made beside the original or in another
 *    folder: it becomes a row of its own, so that both texts stay.
 *  - "leave": the same text as a file still standing, of the same folder,
 *    not yet where the row's file belongs: a move under way. It is not
 *    applied and nothing is deleted; the move settles once the old file goes.
 */
export function decideClaim(claim: Claim, others: readonly OtherFile[]): 'apply' | 'split' | 'leave' {
  const present = others.filter((other) => other.hash !== null);
  if (present.length === 0) return 'apply';
  const same = present.filter((other) => other.hash === claim.hash);
  if (same.length > 0) {
    if (!claim.sameFolder || same.some((other) => dirOf(other.rel) === dirOf(claim.rel))) return 'split';
    return claim.rel === claim.currentPath ? 'apply' : 'leave';
  }
  if (claim.newer && present.every((other) => other.hash === other.knownHash)) return 'apply';
  return 'split';
}

/** A link named in the file of `toUid` whose source `fromUid` could not be made yet. */
export interface PendingLink {
  toUid: string;
  fromUid: string;
  kind: 'dep' | 'xlink';
}

/**
 * The list after an item file was imported: its target's old entries give way
 * to one entry per source not linked. Null when nothing changes.
 */
export function replacePendingLinks(
  list: readonly PendingLink[],
  toUid: string,
  depSources: readonly string[],
  xlinkSources: readonly string[],
): PendingLink[] | null {
  const kept = list.filter((link) => link.toUid !== toUid);
  const added: PendingLink[] = [
    ...depSources.map((fromUid) => ({ toUid, fromUid, kind: 'dep' as const })),
    ...xlinkSources.map((fromUid) => ({ toUid, fromUid, kind: 'xlink' as const })),
  ];
  if (kept.length === list.length && added.length === 0) return null;
  return [...kept, ...added];
}

/** A stored list as JSON; anything unreadable counts as empty. */
export function parsePendingLinks(stored: string | null | undefined): PendingLink[] {
  let value: unknown;
  try {
    value = JSON.parse(stored ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(
    (link): link is PendingLink =>
      typeof link === 'object' &&
      link !== null &&
      typeof link.toUid === 'string' &&
      typeof link.fromUid === 'string' &&
      (link.kind === 'dep' || link.kind === 'xlink'),
  );
}
