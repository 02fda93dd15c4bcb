// Where things lie in the vault: file and directory names made from titles
// and uids, the fixed paths of the JSON records, and the class of a path.
// Pure: nothing here reads the vault or the database.
import { UID_PATTERN } from './uid';

/** Longest name component made from a title, in code points. */
export const MAX_NAME_CHARS = 50;

/** The folder file inside a folder's directory. */
export const FOLDER_FILE = '_folder.md';

export const NOTES_DIR = 'notes';
export const TOMBSTONES_DIR = '.corviknote/tombstones';
export const CARDS_DIR = '.corviknote/cards';
export const SUMMARIES_DIR = '.corviknote/summaries';
export const ATTACHMENTS_DIR = 'attachments';

// Characters that no file system of the platforms takes in a name, and the C0 controls.
const FORBIDDEN = /[/\\:*?"<>|\u0000-\u001f]/g;

/** A title turned into one name component; "untitled" when nothing usable is left. */
export function sanitizeFileName(title: string): string {
  const spaced = title.replace(FORBIDDEN, ' ').trim().replace(/\s+/g, '-');
  const cut = Array.from(spaced).slice(0, MAX_NAME_CHARS).join('');
  const trimmed = cut.replace(/^[.-]+/, '').replace(/[.-]+$/, '');
  return trimmed === '' ? 'untitled' : trimmed;
}

export function itemFileName(title: string, uid: string): string {
  return `${sanitizeFileName(title)}.${uid}.md`;
}

export function folderDirName(name: string, uid: string): string {
  return `${sanitizeFileName(name)}.${uid}`;
}

/** The uid after the final "." of a directory name or a file name without its extension, or null. */
export function uidFromName(name: string): string | null {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return null;
  const uid = name.slice(dot + 1);
  return UID_PATTERN.test(uid) ? uid : null;
}

/** The uid an item file's name holds (itemFileName), or null. */
export function itemUidOfPath(rel: string): string | null {
  return rel.endsWith('.md') ? uidFromName(rel.slice(rel.lastIndexOf('/') + 1, -'.md'.length)) : null;
}

/** The uid of the folder directory that holds an item file; null for a file directly in "notes". */
export function folderUidOfItemPath(rel: string): string | null {
  const parts = rel.split('/');
  return parts.length < 3 ? null : uidFromName(parts[parts.length - 2]);
}

export function tombstonePath(uid: string): string {
  return `${TOMBSTONES_DIR}/${uid}.json`;
}

export function cardsPath(itemUid: string): string {
  return `${CARDS_DIR}/${itemUid}.json`;
}

export function summaryPath(folderUid: string): string {
  return `${SUMMARIES_DIR}/${folderUid}.json`;
}

/**
 * The metadata file beside an attachment's display image: its final
 * extension replaced by ".json". Null outside "attachments/", and for a path
 * without an extension, whose metadata would overwrite the image itself.
 */
export function attachmentMetaPath(displayPath: string): string | null {
  if (!displayPath.startsWith(`${ATTACHMENTS_DIR}/`)) return null;
  const replaced = displayPath.replace(/\.[A-Za-z0-9]+$/, '.json');
  return replaced === displayPath ? null : replaced;
}

// The native attachment store's grammar below "attachments": a month folder,
// the 16-hex id, an optional ".orig", one of its image extensions.
const ATTACHMENT_FILE = /^attachments\/\d{4}-\d{2}\/([0-9a-f]{16})(?:\.orig)?\.(?:png|jpg|jpeg|gif|webp|svg)$/;

/** The attachment id that an attachment file's vault path names; null for a path the native store would refuse. */
export function attachmentIdOfPath(rel: string): string | null {
  return ATTACHMENT_FILE.exec(rel)?.[1] ?? null;
}

export type VaultFileClass = 'folder' | 'item' | 'tombstone' | 'cards' | 'attachment-meta' | 'other';

/** How the importer routes a path. Summaries, images and anything unknown are "other". */
export function vaultFileClass(rel: string): VaultFileClass {
  if (rel.startsWith(`${NOTES_DIR}/`)) {
    if (rel.endsWith(`/${FOLDER_FILE}`)) return 'folder';
    return rel.endsWith('.md') ? 'item' : 'other';
  }
  if (rel.startsWith(`${TOMBSTONES_DIR}/`) && rel.endsWith('.json')) return 'tombstone';
  if (rel.startsWith(`${CARDS_DIR}/`) && rel.endsWith('.json')) return 'cards';
  if (rel.startsWith(`${ATTACHMENTS_DIR}/`) && rel.endsWith('.json')) return 'attachment-meta';
  return 'other';
}

const CONFLICT_MARKS = ['.sync-conflict-', '(conflicted copy', ' conflicted copy)'];

/** A copy left by an outside file-syncing tool; the importer never reads one. */
export function isSyncConflictName(rel: string): boolean {
  const lower = rel.toLowerCase();
  return CONFLICT_MARKS.some((mark) => lower.includes(mark));
}

/** The directory a path lies in: the path up to its last "/". */
export function dirOf(rel: string): string {
  return rel.slice(0, rel.lastIndexOf('/'));
}

/** The directory of a folder file: its path without "/_folder.md". */
export function dirOfFolderFile(rel: string): string {
  return rel.slice(0, -(FOLDER_FILE.length + 1));
}

/** The directory names of a path between "notes" and its last `dropLast` components. */
export function dirsBelowNotes(rel: string, dropLast: number): string[] {
  const parts = rel.split('/').slice(1);
  return parts.slice(0, Math.max(0, parts.length - dropLast));
}
