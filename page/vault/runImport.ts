// The importer: brings into the database what changed in the vault without
// the page writing it (other editors, file-syncing tools, files the sync
// engine pulled). Decisions are made file by file; the newer side wins.
// A batch reads what it needs of the database in a few queries (lookUp),
// asked before its files are read where it can, and sends each file's
// writes as one group of statements, many files per call, like writes of
// several files joined into one statement (rowStatements.ts); its SQL is in
// importSql.ts.
//
// A path of a batch moves through these states (applyEntries):
//  1. Read (applyVaultChanges, readFiles.ts), once, in the order the files
//     apply: the file's text, meta and hash, parsed and applied while the
//     next files are read; a large file in parts, and applied after the
//     small ones. The page's own write (by its
//     hash): passed over. Gone meanwhile: dropped. Unreadable (not UTF-8,
//     larger than MAX_IMPORT_FILE_BYTES, refused): Skipped, logged, left
//     unindexed.
//  2. Known: its text hashes to the index row's `last_hash`, so it was
//     already applied or written by the page; only `mtime_ms` and `size`
//     are refreshed (touchIndex).
//  3. Applied by its class, in IMPORT_ORDER: importFolderFile,
//     importItemFile, importCardsFile, importAttachmentMeta, applyTombstone.
//     A folder or item file at a path not indexed for its uid while the row
//     exists is first Claimed (claimOf, sameUid.ts): applied as the row's
//     file, Split into a row of its own (a copy, with a new uid written into
//     it), or Left while an identical file still stands (a move under way).
//     The row is written and the path indexed; the uid's other indexed files
//     lose their rows and go only where their text is held elsewhere
//     (dropOtherPaths). A folder or item file older than its row is
//     Overruled instead: the row is exported over the row's own file, and a
//     copy elsewhere goes when its text is held, else is Split. A file that
//     does not parse or cannot be stored is Skipped as in 1; a skipped file
//     has no new index row, so the next reconcile tries it again. No file
//     whose text exists nowhere else is ever deleted, and the check is made
//     as the file is deleted or moved (heldFiles.ts): one saved into since
//     it was read stays, and is read again as the outside edit it is.
//  4. Missing (indexed, no longer on disk; handleMissingFile): Deleted when a
//     tombstone names its uid, else Lost and written again from the row.
//  5. Links named in an item file (linkStatements) are Linked, or Parked in
//     "vault_pending_links" while their source item is absent or the link
//     fails the data API's checks; resolvePendingLinks, at the end of every
//     batch, links those whose source has come, drops those whose target is
//     gone or that still fail the checks, and keeps the rest.
import { getDb } from '../data/db';
import { assertDependencyAllowed } from '../data/links';
import { text, type Row } from '../data/records';
import { nowLocalTimestamp } from '../data/timestamp';
import { nextTask } from '../platform/frames';
import type { Statement } from '../platform/sql';
import { wholeText, type TextInParts } from '../text/textParts';
import { vaultRead } from './commands';
import { dropItemFiles, exportAttachmentMeta, exportFolder, exportItem, exportSearchCards } from './export';
import { folderRowFromFile, itemRowFromFile } from './fileRows';
import { parseFolderFile, parseItemFile, type FolderFrontMatter, type ParsedItem } from './frontMatter';
import { parseVaultFile, type ParsedFile } from './parsedFile';
import { deleteHeldFiles, dropHeldDir } from './heldFiles';
import { claimOf, removeOtherFiles, splitFolderFile, splitItemFile, type ReadFile } from './sameUid';
import {
  deleteAttachment,
  deleteFolder,
  deleteIncomingLinks,
  deleteItem,
  deleteSearchCards,
  insertFolder,
  insertItem,
  insertLink,
  insertSearchCard,
  replaceAttachment,
  selectFolderId,
  selectFolderIds,
  selectFolderParent,
  selectFoldersByUids,
  selectIndexedFolders,
  selectIndexRowsAtOrOf,
  selectIndexRowsOfUids,
  selectItemFiles,
  selectItemId,
  selectItemsByUids,
  selectItemsWithIncomingLinks,
  selectRowTimeByUid,
  setFolderParent,
  updateFolder,
  updateItem,
  type LinkKind,
} from './importSql';
import { parseAttachmentMeta, parseCardsFile, parseTombstone } from './jsonRecords';
import { PATHS_PER_CALL, readInParts, readSmallFiles, type ReadAhead } from './readFiles';
import { writeFileGroups } from './rowStatements';
import {
  attachmentIdOfPath,
  attachmentMetaPath,
  cardsPath,
  dirOfFolderFile,
  dirsBelowNotes,
  folderUidOfItemPath,
  itemUidOfPath,
  TOMBSTONES_DIR,
  tombstonePath,
  uidFromName,
  vaultFileClass,
} from './names';
import { loadPendingLinks, savePendingLinks, savePendingLinksStatement } from './pendingLinks';
import { isImportable, planImport, replacePendingLinks, type ImportClass, type PendingLink } from './planImport';
import { isoToDb, parseDbTime, parseIsoTime } from './times';
import { isUid } from './uid';
import {
  deleteIndexRows,
  sha256Hex,
  touchIndex,
  upsertIndex,
  type IndexEntityType,
  type VaultIndexEntry,
} from './vaultIndex';

/** Times of a folder made only from a directory name, so that any real folder file for it wins. */
export const EPOCH_DB_TIME = '1970-01-01 00:00:00';

/** Work between two yields to the event loop, so that a large batch never stalls the window. */
const SLICE_MS = 8;

/** Steps followed up a parent chain before giving up. */
const MAX_PARENT_STEPS = 200;

const rowTime = (row: Row) => parseDbTime(text(row.updated_at)) ?? 0;

const skipped = (rel: string, error: unknown) => console.warn(`[vault] 파일 반영 실패(건너뜀): ${rel}`, error);

/**
 * What one batch knows of the database, read in a few queries before its
 * files apply and kept current as it writes. Each path and uid is asked
 * once, before any file naming it applies; from then on the batch's own
 * writes keep what it knows of it current.
 */
interface ImportContext {
  /** Index rows of the batch's paths, by path. */
  index: Map<string, VaultIndexEntry>;
  /** Item rows of the uids the batch names (its items and their link sources), by uid; rows it inserts carry no id. */
  items: Map<string, Row>;
  /** Folder ids by uid, for the folders of the batch's paths. */
  folders: Map<string, number>;
  /** Indexed paths by entity type and uid, each with the hash its row held before the batch (null when indexed in it). */
  pathsOf: Map<string, Map<string, string | null>>;
  /** Uids of items that have links of each kind ending at them (as the batch leaves them). */
  incoming: Record<LinkKind, Set<string>>;
  /** Files' writes not sent yet. */
  queued: { rel: string; statements: Statement[] }[];
  /** Writes sent and not yet settled. */
  pending: Promise<void>[];
  /** The parked links as this batch leaves them. */
  pendingLinks: PendingLink[];
  /** Item and folder files as parsed once, by path. */
  parsed: Map<string, ParsedFile>;
  /** Directories moved by this batch (a folder copy split off), old path → new. */
  moved: Map<string, string>;
  /** The answer that brings in what the batch knows of a path, uid or the parked links, by key (lookUp). */
  asked: Map<string, Promise<void>>;
}

const pathsKey = (type: IndexEntityType, uid: string) => `${type}:${uid}`;

/** Adds index rows to the files known for each uid (ImportContext.pathsOf). */
function addPaths(pathsOf: ImportContext['pathsOf'], rows: Awaited<ReturnType<typeof selectIndexRowsOfUids>>): void {
  for (const row of rows) {
    const key = pathsKey(row.entity_type, row.uid);
    pathsOf.set(key, (pathsOf.get(key) ?? new Map()).set(row.rel_path, row.last_hash));
  }
}

/** Files whose writes go to the database in one call. */
const FILES_PER_CALL = 100;

/**
 * Queues a file's writes as one group: the group stops at its first failure
 * (the file is then skipped, logged once the call answers) and leaves the
 * other files' groups alone; like writes of several files share statements
 * (rowStatements.ts). Full queues go out at once.
 */
function send(context: ImportContext, rel: string, statements: Statement[]): void {
  context.queued.push({ rel, statements });
  if (context.queued.length >= FILES_PER_CALL) flush(context);
}

function flush(context: ImportContext): void {
  const queued = context.queued;
  context.queued = [];
  if (queued.length === 0) return;
  context.pending.push(
    writeFileGroups(queued.map((file) => file.statements)).then(
      (failures) => failures.forEach((failure, index) => failure !== null && skipped(queued[index]!.rel, failure)),
      (error) => queued.forEach((file) => skipped(file.rel, error)),
    ),
  );
}

async function settle(context: ImportContext): Promise<void> {
  flush(context);
  const pending = context.pending;
  context.pending = [];
  await Promise.all(pending);
}

let lastYield = 0;

/** Lets the window draw when the batch has held the event loop for a while. */
async function yieldNow(): Promise<void> {
  if (performance.now() - lastYield < SLICE_MS) return;
  await nextTask();
  lastYield = performance.now();
}

/**
 * Says whether a file read (its text's hash; null for one that is gone) is
 * the page's own write, which is then passed over. Called for every path.
 */
export type OwnWrite = (rel: string, hash: string | null) => boolean;

/**
 * Reads the changed paths and applies them, then the missing ones; true when
 * the database changed. Small files are read a hundred per call, in the
 * order they apply, and each call's files are told from the page's own
 * writes, parsed and applied while the next calls read. Each large one is
 * then read in parts and applied alone (readFiles.ts), so that it holds up
 * neither the window nor its batch; the missing paths come last, when every
 * file that may have moved is in. A file that cannot be read (not UTF-8,
 * larger than MAX_IMPORT_FILE_BYTES, refused) is skipped with its reason and
 * stays unindexed. Files in `ahead` were read already.
 */
export async function applyVaultChanges(
  changed: readonly string[],
  missing: readonly string[],
  ownWrite: OwnWrite = () => false,
  ahead?: ReadAhead,
): Promise<boolean> {
  const planned = planImport(changed.map((rel) => ({ rel }))).map((step) => step.entry.rel);
  const context = newContext();
  // A batch read in several calls asks about all its paths as reading
  // starts, a call's worth at a time, and no file writes before all are
  // asked: the database answers while files are read, the first call's
  // soon, with what it held before the batch. One call's worth (mostly the
  // page's own writes, which need nothing) asks about its fresh files only,
  // once they are parsed.
  const asked = planned.length > PATHS_PER_CALL ? askAboutPaths(context, planned) : Promise.resolve();
  let theirs = 0;
  let applied = false;
  const read = await readSmallFiles([...planned, ...changed.filter((rel) => !isImportable(rel))], async (entries) => {
    await asked;
    const fresh = entries.filter((entry) => !ownWrite(entry.rel, entry.hash));
    theirs += fresh.length;
    if (await applyEntries(context, fresh)) applied = true;
  }, ahead);
  for (const { rel, error } of read.failed) skipped(rel, error);
  if (theirs > 0 && (await endBatch(context, []))) applied = true;
  for (const rel of read.large) {
    const file = await readInParts(rel);
    if (file === null) read.missing.push(rel);
    else if (file.error !== undefined) skipped(rel, file.error);
    else if (!ownWrite(rel, file.hash) && (await applyVaultEntries([file], []))) applied = true;
  }
  const gone = [...missing, ...read.missing];
  for (const rel of gone) ownWrite(rel, null);
  return (await applyVaultEntries([], gone)) || applied;
}

/** A file to apply: its text (a large one in parts), with its hash where the reader gave it, and parsed where it was read ahead. */
type ImportEntry = ReadFile & { hash?: string; parsed?: ParsedFile };

type Importer = (entry: ReadFile, hash: string, context: ImportContext) => Promise<boolean>;

const IMPORTERS: Record<ImportClass, Importer> = {
  folder: importFolderFile,
  item: importItemFile,
  cards: importCardsFile,
  'attachment-meta': importAttachmentMeta,
  tombstone: applyTombstone,
};

const newContext = (): ImportContext => ({
  index: new Map(),
  items: new Map(),
  folders: new Map(),
  pathsOf: new Map(),
  incoming: { dep: new Set(), xlink: new Set() },
  queued: [],
  pending: [],
  pendingLinks: [],
  parsed: new Map(),
  moved: new Map(),
  asked: new Map(),
});

/** The uids that the directories of an item or folder file name. */
function folderUidsOf(rel: string): string[] {
  const cls = vaultFileClass(rel);
  return cls === 'item' || cls === 'folder' ? dirsBelowNotes(rel, 1).flatMap((dir) => uidFromName(dir) ?? []) : [];
}

/** Asks about the paths and the uids their names hold, a call's worth at a time, yielding between. */
async function askAboutPaths(context: ImportContext, rels: readonly string[]): Promise<void> {
  for (let start = 0; start < rels.length; start += PATHS_PER_CALL) {
    const call = rels.slice(start, start + PATHS_PER_CALL);
    const itemUids = call.flatMap((rel) => (vaultFileClass(rel) === 'item' ? (itemUidOfPath(rel) ?? []) : []));
    void lookUp(context, call, itemUids, call.flatMap(folderUidsOf), start === 0);
    await yieldNow();
  }
}

/**
 * Asks the database about the paths and uids not asked yet, without waiting:
 * their index rows, item and folder rows, other indexed paths and incoming
 * links; the parked links once. Answers when all that the batch will know
 * of these is in, whoever asked first; nothing new is no query.
 */
function lookUp(context: ImportContext, rels: Iterable<string>, itemUids: Iterable<string>, folderUids: Iterable<string>, pendingLinks: boolean): Promise<void> {
  const namedItems = [...itemUids];
  const namedFolders = [...folderUids];
  const waits = new Set<Promise<void>>();
  const fresh = new Set<string>();
  const ask = (kind: string, keys: Iterable<string>): string[] => {
    const asked: string[] = [];
    for (const key of keys) {
      const name = `${kind}:${key}`;
      const known = context.asked.get(name);
      if (known) waits.add(known);
      else if (!fresh.has(name)) {
        fresh.add(name);
        asked.push(key);
      }
    }
    return asked;
  };
  const paths = ask('rel', rels);
  const items = ask('item', namedItems);
  const folders = ask('folder', namedFolders);
  // A uid's indexed paths come once, whichever kind asked first.
  const uids = ask('paths', [...namedItems, ...namedFolders]);
  const links = ask('links', pendingLinks ? ['parked'] : []).length > 0;
  if (fresh.size > 0) {
    const answer = Promise.all([
      paths.length + uids.length > 0 ? selectIndexRowsAtOrOf(paths, uids) : [],
      items.length > 0 ? selectItemsWithIncomingLinks(items) : [],
      folders.length > 0 ? selectFoldersByUids(folders) : [],
      links ? loadPendingLinks() : null,
    ]).then(([indexRows, itemRows, folderRows, parked]) => {
      const askedPaths = new Set(paths);
      const askedUids = new Set(uids);
      for (const row of indexRows) if (askedPaths.has(row.rel_path)) context.index.set(row.rel_path, row);
      addPaths(context.pathsOf, indexRows.filter((row) => askedUids.has(row.uid)));
      for (const { dep, xlink, ...row } of itemRows) {
        context.items.set(String(row.uid), row);
        if (dep) context.incoming.dep.add(String(row.uid));
        if (xlink) context.incoming.xlink.add(String(row.uid));
      }
      for (const row of folderRows) context.folders.set(String(row.uid), row.id as number);
      if (parked) context.pendingLinks = parked;
    });
    // Awaited by whoever needs it; a failure meanwhile is no unhandled rejection.
    answer.catch(() => undefined);
    for (const key of fresh) context.asked.set(key, answer);
    waits.add(answer);
  }
  return Promise.all(waits).then(() => undefined);
}

/**
 * Parses item and folder files into the batch (those read ahead came
 * parsed), yielding as it goes, asks the database about their paths and the
 * uids they name, and ends when it has answered. A parse error is kept and
 * reported at the file's turn.
 */
async function parseInto(context: ImportContext, entries: readonly ImportEntry[]): Promise<void> {
  const items = new Set<string>();
  const folders = new Set<string>();
  for (const entry of entries) {
    if (!entry.parsed) await yieldNow();
    const parsed = entry.parsed ?? parseVaultFile(entry.rel, entry.text);
    if (!parsed) continue;
    context.parsed.set(entry.rel, parsed);
    for (const uid of folderUidsOf(entry.rel)) folders.add(uid);
    if ('item' in parsed) {
      for (const uid of [parsed.item.fm.id, ...(parsed.item.fm.deps ?? []), ...(parsed.item.fm.xlinks ?? [])]) items.add(uid);
    } else if ('folder' in parsed) folders.add(parsed.folder.id);
  }
  await lookUp(context, entries.map((entry) => entry.rel), items, folders, entries.length > 0);
}

/** The file as parsed for the batch; its parse error rises here. */
function parsedOf<K extends 'item' | 'folder'>(
  context: ImportContext,
  rel: string,
  kind: K,
): K extends 'item' ? ParsedItem<string | TextInParts> : Required<FolderFrontMatter> {
  const found = context.parsed.get(rel);
  if (!found) throw new Error(`not parsed: ${rel}`);
  if ('error' in found) throw found.error;
  return (kind === 'item' ? (found as { item: ParsedItem<string | TextInParts> }).item : (found as { folder: Required<FolderFrontMatter> }).folder) as never;
}

/** The entry where it lies now: below a directory this batch moved, at the new path. */
function relocated(context: ImportContext, entry: ReadFile): ReadFile {
  for (const [from, to] of context.moved) {
    if (!entry.rel.startsWith(`${from}/`)) continue;
    const rel = to + entry.rel.slice(from.length);
    const parsed = context.parsed.get(entry.rel);
    if (parsed) context.parsed.set(rel, parsed);
    return { ...entry, rel };
  }
  return entry;
}

/** Takes a file that this batch wrote itself (a split copy) into the batch: parsed, and its uid's rows known. */
async function adopt(context: ImportContext, entry: ReadFile & { text: string }, parsed: ParsedFile, uid: string): Promise<string> {
  context.parsed.set(entry.rel, parsed);
  const [[row], indexed] = await Promise.all([selectItemsByUids([uid]), selectIndexRowsOfUids([uid])]);
  if (row) context.items.set(uid, row);
  addPaths(context.pathsOf, indexed);
  return sha256Hex(entry.text);
}

/**
 * Applies entries read (with their text's hash where the reader gave it) in
 * the order of their classes: parsed, and the database's answers about them
 * in, then file by file. True when the database changed.
 */
async function applyEntries(context: ImportContext, entries: readonly ImportEntry[]): Promise<boolean> {
  if (entries.length === 0) return false;
  await parseInto(context, entries);
  const steps = planImport(entries);
  const stepHashes = await Promise.all(steps.map(({ entry }) => entry.hash ?? sha256Hex(wholeText(entry.text))));
  let changed = false;
  for (const [position, step] of steps.entries()) {
    await yieldNow();
    const entry = relocated(context, step.entry);
    const cls = step.cls;
    try {
      const hash = stepHashes[position]!;
      const row = context.index.get(entry.rel);
      if (row?.last_hash === hash) {
        if (row.mtime_ms !== entry.mtime_ms || row.size !== entry.size) send(context, entry.rel, [touchIndex(entry.rel, entry)]);
        continue;
      }
      if (await IMPORTERS[cls](entry, hash, context)) changed = true;
    } catch (error) {
      skipped(entry.rel, error);
    }
  }
  return changed;
}

/** Ends a batch: its writes land, then the missing paths apply, then the parked links; true when the database changed. */
async function endBatch(context: ImportContext, missing: readonly string[]): Promise<boolean> {
  await settle(context);
  await lookUp(context, missing, [], [], false);
  let changed = false;
  for (const rel of missing) {
    try {
      if (await handleMissingFile(rel, context.index.get(rel) ?? null)) changed = true;
    } catch (error) {
      console.warn(`[vault] 삭제 반영 실패(건너뜀): ${rel}`, error);
    }
  }
  try {
    if (await resolvePendingLinks()) changed = true;
  } catch (error) {
    console.warn('[vault] 펜딩 연결 해소 실패 (다음 reconcile에서 재시도):', error);
  }
  return changed;
}

/** Applies entries already read as one batch, then the missing paths; true when the database changed. */
async function applyVaultEntries(entries: readonly ImportEntry[], missing: readonly string[]): Promise<boolean> {
  const context = newContext();
  const changed = await applyEntries(context, entries);
  return (await endBatch(context, missing)) || changed;
}

async function execute(statement: Statement): Promise<number> {
  const db = await getDb();
  return (await db.execute(statement.query, statement.values)).rowsAffected;
}

async function insert(statement: Statement): Promise<number> {
  const db = await getDb();
  return (await db.execute(statement.query, statement.values)).lastInsertId ?? 0;
}

/** The uid's indexed files other than `rel`, with the hashes their rows held before the batch. */
function otherPaths(context: ImportContext, type: IndexEntityType, uid: string, rel: string): Map<string, string | null> {
  const others = new Map(context.pathsOf.get(pathsKey(type, uid)) ?? []);
  others.delete(rel);
  return others;
}

const isIndexedFor = (context: ImportContext, type: IndexEntityType, uid: string, rel: string) =>
  context.pathsOf.get(pathsKey(type, uid))?.has(rel) ?? false;

/**
 * The file at `keep` (text `keptHash`) now stands for the uid: the uid's
 * other indexed files lose their rows, and go themselves only where their
 * text is held elsewhere, so that a rename cut short leaves no second file
 * and a copy edited elsewhere stays. Answers the statements dropping the rows.
 */
async function dropOtherPaths(context: ImportContext, type: IndexEntityType, uid: string, keep: string, keptHash: string): Promise<Statement[]> {
  const others = otherPaths(context, type, uid, keep);
  context.pathsOf.set(pathsKey(type, uid), new Map([[keep, null]]));
  if (others.size === 0) return [];
  await removeOtherFiles(others, keptHash);
  return [deleteIndexRows([...others.keys()])];
}

/**
 * A file at a path not the row's own that the row overruled (older): it goes
 * when its text is what the program knew for the uid (the files it indexed,
 * the row's export just written), else it becomes a row of its own.
 */
async function overruledCopy(context: ImportContext, type: 'item' | 'project', uid: string, entry: ReadFile, hash: string): Promise<boolean> {
  const known = [...otherPaths(context, type, uid, entry.rel).values()];
  const now = (await selectIndexRowsOfUids([uid])).filter((row) => row.entity_type === type);
  context.pathsOf.set(pathsKey(type, uid), new Map(now.map((row) => [row.rel_path, null])));
  if ([...known, ...now.map((row) => row.last_hash)].includes(hash)) {
    await deleteHeldFiles([{ rel: entry.rel, held: [hash] }]);
    return false;
  }
  return type === 'item' ? importItemFile(entry, hash, context, 'split') : importFolderFile(entry, hash, context, 'split');
}

// --- folders -------------------------------------------------------------------

/** True when `target` is `start` or one of its ancestors. */
export async function isAncestorFolder(start: number, target: number): Promise<boolean> {
  let current: number | null = start;
  for (let step = 0; current !== null && step < MAX_PARENT_STEPS; step++) {
    if (current === target) return true;
    current = await selectFolderParent(current);
  }
  return false;
}

/**
 * The folder of the innermost directory that names a uid, creating folders
 * for uids not in the database from their directory names. Folders found are
 * not moved. Null when no directory names a uid.
 */
export async function ensureFolderChain(dirNames: readonly string[], folders?: Map<string, number>): Promise<number | null> {
  let current: number | null = null;
  for (const name of dirNames) {
    const uid = uidFromName(name);
    if (uid === null) continue;
    const known = folders?.get(uid) ?? (await selectFolderId(uid));
    current =
      known ??
      (await insert(
        insertFolder({ uid, name: name.slice(0, -(uid.length + 1)), parent_id: current, created_at: EPOCH_DB_TIME, updated_at: EPOCH_DB_TIME }),
      ));
    folders?.set(uid, current);
  }
  return current;
}

/** The parent that a folder file's directory names; a folder never goes below itself. */
async function resolveParentFolder(rel: string, row: Row | null, context: ImportContext): Promise<number | null> {
  const dirs = dirsBelowNotes(rel, 2);
  if (dirs.length === 0) return null;
  const candidate = await ensureFolderChain(dirs, context.folders);
  if (row && candidate !== null && (await isAncestorFolder(candidate, row.id as number))) {
    console.warn(`[vault] 순환 부모 무시: ${rel}`);
    return (row.parent_id as number | null) ?? null;
  }
  return candidate;
}

/** `split`: the file is known to be a copy that becomes a folder of its own. */
async function importFolderFile(entry: ReadFile, hash: string, context: ImportContext, split?: 'split'): Promise<boolean> {
  const file = parsedOf(context, entry.rel, 'folder');
  await settle(context);
  const [row = null] = await selectFoldersByUids([file.id]);
  const fileTime = parseIsoTime(file.updated) ?? 0;
  const fields = folderRowFromFile(file);
  if (row) {
    const ownFile = isIndexedFor(context, 'project', file.id, entry.rel);
    const claim =
      split ?? (ownFile ? 'apply' : await claimOf('folder', row, entry.rel, hash, fileTime > rowTime(row), otherPaths(context, 'project', file.id, entry.rel)));
    if (claim === 'leave') return false;
    if (claim === 'split') {
      const split = await splitFolderFile(entry, file, hash);
      if (split === null) return false;
      const { entry: copy, uid, from, to } = split;
      if (from !== to) context.moved.set(from, to);
      return importFolderFile(copy, await adopt(context, copy, { folder: parseFolderFile(copy.text) }, uid), context);
    }
    if (fileTime < rowTime(row)) {
      await exportFolder(row.id as number);
      return ownFile ? false : overruledCopy(context, 'project', file.id, entry, hash);
    }
    await execute(
      updateFolder(row.id as number, {
        ...fields,
        parent_id: await resolveParentFolder(entry.rel, row, context),
        updated_at: isoToDb(file.updated) ?? row.updated_at,
      }),
    );
  } else {
    // Without either time the NOT NULL columns refuse the row, and the file is skipped.
    const id = await insert(
      insertFolder({
        uid: file.id,
        ...fields,
        parent_id: await resolveParentFolder(entry.rel, null, context),
        created_at: isoToDb(file.created) ?? isoToDb(file.updated),
        updated_at: isoToDb(file.updated) ?? isoToDb(file.created),
      }),
    );
    context.folders.set(file.id, id);
  }
  await execute(upsertIndex(entry.rel, file.id, 'project', entry, hash));
  for (const statement of await dropOtherPaths(context, 'project', file.id, entry.rel, hash)) await execute(statement);
  return true;
}

/**
 * Sets every folder's parent to what its indexed folder file's directory
 * says, shallowest first; only `parent_id` changes. True when any changed.
 */
export async function healFolderHierarchy(): Promise<boolean> {
  const folders = await selectIndexedFolders();
  folders.sort((a, b) => a.rel_path.split('/').length - b.rel_path.split('/').length);
  const ids = new Map((await selectFolderIds()).map((row) => [row.uid, row.id]));
  let healed = 0;
  for (const folder of folders) {
    try {
      const dirs = dirsBelowNotes(folder.rel_path, 2);
      const parent = dirs.length === 0 ? null : await ensureFolderChain(dirs, ids);
      if (parent === folder.parent_id) continue;
      if (parent !== null && (await isAncestorFolder(parent, folder.id))) {
        console.warn(`[vault] 부모 교정 건너뜀(순환): ${folder.rel_path}`);
        continue;
      }
      await execute(setFolderParent(folder.id, parent));
      healed++;
    } catch (error) {
      console.warn(`[vault] 부모 교정 실패(건너뜀): ${folder.rel_path}`, error);
    }
  }
  if (healed > 0) console.info(`[vault] 폴더 계층 치유: ${healed}건`);
  return healed > 0;
}

// --- items and their links -----------------------------------------------------------

/** `split`: the file is known to be a copy that becomes an item of its own. */
async function importItemFile(entry: ReadFile, hash: string, context: ImportContext, split?: 'split'): Promise<boolean> {
  const file = parsedOf(context, entry.rel, 'item');
  const folderUid = folderUidOfItemPath(entry.rel);
  if (folderUid === null) {
    console.warn(`[vault] 폴더 uid 없는 아이템 파일 무시: ${entry.rel}`);
    return false;
  }
  const { fm } = file;
  const row = context.items.get(fm.id);
  const fields = itemRowFromFile(file);
  const statements: Statement[] = [];
  if (row) {
    const fileTime = parseIsoTime(fm.updated) ?? 0;
    const ownFile = isIndexedFor(context, 'item', fm.id, entry.rel);
    const claim = split ?? (ownFile ? 'apply' : await claimOf('item', row, entry.rel, hash, fileTime > rowTime(row), otherPaths(context, 'item', fm.id, entry.rel)));
    if (claim === 'leave') return false;
    if (claim === 'split') {
      const copy = await splitItemFile(entry, file, hash);
      if (copy === null) return false;
      const item = parseItemFile(copy.text);
      return importItemFile(copy, await adopt(context, copy, { item }, item.fm.id), context);
    }
    if (fileTime < rowTime(row)) {
      // The database wins: the row is written over the item's own file.
      await settle(context);
      const id = (row.id as number | undefined) ?? (await selectItemId(fm.id));
      if (id !== null) await exportItem(id);
      return ownFile ? false : overruledCopy(context, 'item', fm.id, entry, hash);
    }
    // `content_updated_at` follows when the content changed: the UPDATE compares (updateItem).
    const patch: Row = {
      ...fields,
      project_id: context.folders.get(folderUid) ?? row.project_id,
      updated_at: isoToDb(fm.updated) ?? row.updated_at,
    };
    statements.push(updateItem(fm.id, patch));
    // Links ending at the item go, to come back as the file names them; none there, nothing to delete.
    for (const kind of ['dep', 'xlink'] as const) {
      if (context.incoming[kind].delete(fm.id)) statements.push(deleteIncomingLinks(kind, fm.id));
    }
    // The row as the uid's later files see it: the columns the importer decides by (ITEM_STATE in importSql.ts).
    context.items.set(fm.id, { ...row, project_id: patch.project_id, title: patch.title, updated_at: patch.updated_at });
  } else {
    if (await isBuried(context, fm.id, parseIsoTime(fm.updated) ?? 0)) {
      // An old version of an item deleted since (a sync server restored from
      // a backup lists it again): it goes, and its deletion with it. One
      // saved into since it was read stays, and is read again.
      await settle(context);
      await deleteHeldFiles([{ rel: entry.rel, held: [hash] }]);
      console.warn(`[vault] 삭제된 아이템의 옛 파일 무시: ${entry.rel}`);
      return false;
    }
    const folder = await ensureFolderChain(dirsBelowNotes(entry.rel, 1), context.folders);
    if (folder === null) return false;
    const updatedAt = isoToDb(fm.updated) ?? isoToDb(fm.created);
    const inserted: Row = {
      uid: fm.id,
      project_id: folder,
      ...fields,
      created_at: isoToDb(fm.created) ?? isoToDb(fm.updated),
      updated_at: updatedAt,
      content_updated_at: updatedAt,
    };
    // A new item has no links ending at it yet: nothing to delete first.
    statements.push(insertItem(inserted));
    context.items.set(fm.id, inserted);
  }
  const parked = await linkStatements(context, fm.id, fm.deps ?? [], fm.xlinks ?? [], statements);
  statements.push(upsertIndex(entry.rel, fm.id, 'item', entry, hash), ...(await dropOtherPaths(context, 'item', fm.id, entry.rel, hash)));
  const next = replacePendingLinks(context.pendingLinks, fm.id, parked.dep, parked.xlink);
  if (next) {
    context.pendingLinks = next;
    statements.push(savePendingLinksStatement(next));
  }
  send(context, entry.rel, statements);
  return true;
}

/** Whether an applied tombstone deleted the item `uid` at or after `fileTime`: a file that old is not brought back. */
async function isBuried(context: ImportContext, uid: string, fileTime: number): Promise<boolean> {
  if (!context.pathsOf.has(pathsKey('tombstone', uid))) return false;
  const marker = await vaultRead(tombstonePath(uid));
  const tombstone = marker === null ? undefined : parseTombstone(marker);
  return !!tombstone && tombstone.type === 'item' && (parseIsoTime(tombstone.deleted_at) ?? 0) >= fileTime;
}

/** Why a link named in a file may not be made, by the data API's own rules; null when it may. */
async function linkRefusal(kind: LinkKind, fromId: number, toId: number): Promise<string | null> {
  if (kind === 'xlink') return fromId === toId ? '자기 자신과는 연결할 수 없습니다' : null;
  try {
    await assertDependencyAllowed(toId, fromId);
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

/**
 * The file's lists are the whole truth about the links ending at its item:
 * all incoming links went, and those named come back; sources not here yet,
 * or links failing the checks, are parked for the end of the batch. Adds the
 * link statements and answers the parked sources.
 */
async function linkStatements(
  context: ImportContext,
  itemUid: string,
  deps: readonly string[],
  xlinks: readonly string[],
  statements: Statement[],
): Promise<Record<LinkKind, string[]>> {
  const parked: Record<LinkKind, string[]> = { dep: [], xlink: [] };
  for (const [kind, uids] of [['dep', deps], ['xlink', xlinks]] as const) {
    for (const uid of uids) {
      if (!context.items.has(uid)) {
        parked[kind].push(uid);
      } else if (kind === 'xlink') {
        if (uid === itemUid) parked.xlink.push(uid);
        else {
          statements.push(insertLink('xlink', uid, itemUid));
          context.incoming.xlink.add(itemUid);
        }
      } else {
        // The dependency checks read the links as they stand: what this file
        // wrote so far lands first, and a failure of it skips the file.
        await settle(context);
        await (await getDb()).batch(statements.splice(0));
        const [source, target] = await Promise.all([selectItemId(uid), selectItemId(itemUid)]);
        if (source === null || target === null || (await linkRefusal('dep', source, target)) !== null) parked.dep.push(uid);
        else {
          statements.push(insertLink('dep', uid, itemUid));
          context.incoming.dep.add(itemUid);
        }
      }
    }
  }
  return parked;
}

/** Makes the parked links whose source has arrived; true when any was made. */
export async function resolvePendingLinks(): Promise<boolean> {
  const pending = await loadPendingLinks();
  if (pending.length === 0) return false;
  const kept: PendingLink[] = [];
  let made = 0;
  for (const link of pending) {
    const target = await selectItemId(link.toUid);
    if (target === null) continue;
    const source = await selectItemId(link.fromUid);
    if (source === null) {
      kept.push(link);
      continue;
    }
    const refusal = await linkRefusal(link.kind, source, target);
    if (refusal !== null) {
      console.warn(`[vault] 허용되지 않는 연결 무시: ${link.fromUid} → ${link.toUid}`, refusal);
      continue;
    }
    if ((await execute(insertLink(link.kind, link.fromUid, link.toUid))) > 0) made++;
  }
  if (kept.length < pending.length) await savePendingLinks(kept);
  if (made > 0) console.info(`[vault] 늦게 도착한 연결 복원: ${made}건`);
  return made > 0;
}

// --- cards and attachments --------------------------------------------------------

const asObject = (value: unknown): Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

const timeText = (value: unknown) => (typeof value === 'string' ? value : null);

/** The file always wins: the item's cards become the file's. */
async function importCardsFile(entry: ReadFile, hash: string, context: ImportContext): Promise<boolean> {
  const read = parseCardsFile(wholeText(entry.text));
  if (!read.ok) {
    if (read.notJson) console.warn(`[vault] 손상된 카드 파일 무시: ${entry.rel}`);
    return false;
  }
  const { item: itemUid, cards } = read.value;
  // A copy under another name would replace the item's cards, and its next export the item's own file.
  if (entry.rel !== cardsPath(itemUid)) throw new Error(`카드 파일은 ${cardsPath(itemUid)}에 있어야 합니다`);
  await settle(context);
  // Not indexed: the next reconcile tries again, when the item may have come.
  const itemId = await selectItemId(itemUid);
  if (itemId === null) return false;
  const statements = [deleteSearchCards(itemId)];
  for (const card of cards.map(asObject)) {
    statements.push(
      insertSearchCard(itemId, {
        keyword: text(card.keyword),
        title: text(card.title),
        summary: text(card.summary),
        query: text(card.query),
        sources: JSON.stringify(card.sources ?? []),
        createdAt: isoToDb(timeText(card.created)) ?? nowLocalTimestamp(),
      }),
    );
  }
  statements.push(upsertIndex(entry.rel, itemUid, 'card', entry, hash));
  await (await getDb()).batch(statements);
  return true;
}

// Values as the SQL facility binds them; anything else in a file counts as absent.
const scalar = (value: unknown) =>
  typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean' ? value : null;

/**
 * An attachment record names its files by the native store's grammar, both
 * of its own id, and lies beside its display file: any other path (one
 * leading out of the vault, a copy of the record under another name, a path
 * of another attachment's) would be used for images or overwritten by the
 * record's next export, and is refused.
 */
function checkAttachmentPaths(rel: string, meta: { id: string; display_path?: unknown; original_path?: unknown }): void {
  const named = (key: 'display_path' | 'original_path', value: unknown) => {
    if (typeof value !== 'string' || attachmentIdOfPath(value) !== meta.id) {
      throw new Error(`잘못된 첨부 경로입니다: ${key} ${JSON.stringify(value ?? null)}`);
    }
  };
  named('display_path', meta.display_path);
  if (meta.original_path !== undefined && meta.original_path !== null) named('original_path', meta.original_path);
  const own = attachmentMetaPath(meta.display_path as string);
  if (rel !== own) throw new Error(`첨부 사이드카는 ${own}에 있어야 합니다`);
}

/** The file always wins: the attachment row becomes the file's. */
async function importAttachmentMeta(entry: ReadFile, hash: string, context: ImportContext): Promise<boolean> {
  const read = parseAttachmentMeta(wholeText(entry.text));
  if (!read.ok) {
    if (read.notJson) console.warn(`[vault] 손상된 첨부 사이드카 무시: ${entry.rel}`);
    return false;
  }
  const meta = read.value;
  checkAttachmentPaths(entry.rel, meta);
  await settle(context);
  const itemId = isUid(meta.item) ? await selectItemId(meta.item) : null;
  await execute(
    replaceAttachment([
      meta.id,
      itemId,
      scalar(meta.original_name) ?? '',
      scalar(meta.mime) ?? '',
      scalar(meta.size_bytes) ?? 0,
      scalar(meta.width),
      scalar(meta.height),
      scalar(meta.display_path),
      scalar(meta.original_path),
      scalar(meta.display_size_bytes),
      scalar(meta.display_width),
      scalar(meta.display_height),
      scalar(meta.description),
      isoToDb(timeText(meta.created)) ?? nowLocalTimestamp(),
    ]),
  );
  await execute(upsertIndex(entry.rel, meta.id, 'attachment', entry, hash));
  return true;
}

// --- deletions --------------------------------------------------------------------

/**
 * Deletes an item with its indexed files; links, cards and positions go by
 * cascade. An item file saved into since the program last read it stays,
 * and is read again (with its cards file): it brings the item back.
 */
async function deleteItemByUid(uid: string): Promise<void> {
  await dropItemFiles(uid, await selectItemFiles(uid));
  await execute(deleteItem(uid));
}

/** Deletes a folder with its directory (less what is held nowhere else, dropHeldDir); descendants and their items go by cascade. */
async function deleteFolderByUid(uid: string): Promise<void> {
  const file = (await selectIndexRowsOfUids([uid])).find((row) => row.entity_type === 'project')?.rel_path ?? null;
  if (file !== null) await dropHeldDir(dirOfFolderFile(file));
  await execute(deleteFolder(uid));
}

/** A deletion marker deletes its row when it is at least as new as the row; an older one is withdrawn. */
async function applyTombstone(entry: ReadFile, hash: string, context: ImportContext): Promise<boolean> {
  const uid = entry.rel.slice(TOMBSTONES_DIR.length + 1, -'.json'.length);
  const tombstone = parseTombstone(wholeText(entry.text));
  if (!isUid(uid) || !tombstone) return false;
  await settle(context);
  const deletedAt = parseIsoTime(tombstone.deleted_at) ?? 0;
  let changed = false;
  if (tombstone.type === 'item' || tombstone.type === 'project') {
    const row = await selectRowTimeByUid(tombstone.type === 'item' ? 'project_items' : 'projects', uid);
    if (row && deletedAt < rowTime(row)) {
      // Changed elsewhere after the deletion: the row stays and is written
      // again. A marker saved anew since it was read stays, and is read again.
      if ((await deleteHeldFiles([{ rel: entry.rel, held: [hash] }])).length > 0) return false;
      await execute(deleteIndexRows([entry.rel]));
      if (tombstone.type === 'item') await exportItem(row.id as number);
      else await exportFolder(row.id as number);
      return true;
    }
    if (row) {
      if (tombstone.type === 'item') await deleteItemByUid(uid);
      else await deleteFolderByUid(uid);
      changed = true;
    }
  } else if (tombstone.type === 'attachment') {
    changed = (await execute(deleteAttachment(uid))) > 0;
  }
  await execute(upsertIndex(entry.rel, uid, 'tombstone', entry, hash));
  return changed;
}

const REEXPORTS: Record<Exclude<IndexEntityType, 'tombstone'>, (uid: string) => Promise<void>> = {
  item: async (uid) => {
    const id = await selectItemId(uid);
    if (id !== null) await exportItem(id);
  },
  project: async (uid) => {
    const id = await selectFolderId(uid);
    if (id !== null) await exportFolder(id);
  },
  card: async (uid) => {
    const id = await selectItemId(uid);
    if (id !== null) await exportSearchCards(id);
  },
  attachment: (uid) => exportAttachmentMeta(uid),
};

/**
 * An indexed file that is gone (`row`: its index row, read with the batch).
 * With a tombstone for its uid the thing is deleted; without one the file
 * was lost, not deleted, and is written again: deleting a markdown file by
 * hand never deletes the item.
 */
export async function handleMissingFile(rel: string, row: VaultIndexEntry | null): Promise<boolean> {
  if (!row) return false;
  if (row.entity_type === 'tombstone') {
    await execute(deleteIndexRows([rel]));
    return false;
  }
  const marker = await vaultRead(tombstonePath(row.uid));
  if (marker !== null && parseTombstone(marker)) {
    if (row.entity_type === 'item') await deleteItemByUid(row.uid);
    else if (row.entity_type === 'project') await deleteFolderByUid(row.uid);
    else if (row.entity_type === 'attachment') await execute(deleteAttachment(row.uid));
    await execute(deleteIndexRows([rel]));
    return true;
  }
  await execute(deleteIndexRows([rel]));
  await REEXPORTS[row.entity_type](row.uid);
  return false;
}
