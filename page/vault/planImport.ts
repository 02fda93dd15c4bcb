// Pure decisions of the importer: which vault paths it reads, in which order
// the files of a batch apply, and how the list of parked links changes.
// Nothing here reads the vault or the database; runImport.ts does.
import { isSyncConflictName, vaultFileClass, type VaultFileClass } from './names';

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
    .sort(
      (a, b) =>
        IMPORT_ORDER.indexOf(a.cls) - IMPORT_ORDER.indexOf(b.cls) ||
        depth(a.entry.rel) - depth(b.entry.rel) ||
        a.position - b.position,
    )
    .map(({ cls, entry }) => ({ cls, entry }));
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
