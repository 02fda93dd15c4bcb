// The JSON records of the vault: deletion markers, an item's search cards,
// folder summaries and attachment metadata. Tombstones are compact; the
// others are indented by two spaces. Key order is part of each format.
import { withoutBom } from './fileText';
import { isUid } from './uid';

export type TombstoneType = 'item' | 'project' | 'card' | 'attachment';

const TOMBSTONE_TYPES: readonly string[] = ['item', 'project', 'card', 'attachment'];

/** ".corviknote/tombstones/<uid>.json": the thing named by the file's uid was deleted. */
export interface Tombstone {
  type: TombstoneType;
  /** Vault time of the deletion. */
  deleted_at: string;
}

export function tombstoneText(type: TombstoneType, deletedAt: string): string {
  const record: Tombstone = { type, deleted_at: deletedAt };
  return JSON.stringify(record);
}

const parseJson = (text: string): unknown => {
  try {
    return JSON.parse(withoutBom(text));
  } catch {
    return undefined;
  }
};

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Null for text that is no tombstone; never throws. */
export function parseTombstone(text: string): Tombstone | null {
  const value = parseJson(text);
  if (!isObject(value) || typeof value.type !== 'string' || !TOMBSTONE_TYPES.includes(value.type)) return null;
  if (typeof value.deleted_at !== 'string') return null;
  return { type: value.type as TombstoneType, deleted_at: value.deleted_at };
}

export interface CardsFileCard {
  keyword: string;
  title: string;
  summary: string;
  query: string;
  sources: unknown;
  created: string | null;
}

/** ".corviknote/cards/<item uid>.json": the item's search cards, oldest first. */
export interface CardsFile {
  item: string;
  cards: CardsFileCard[];
}

export function cardsFileText(file: CardsFile): string {
  return JSON.stringify(file, null, 2);
}

/** What a reader of a JSON record found: the record, JSON of another shape, or no JSON at all. */
export type JsonRead<T> = { ok: true; value: T } | { ok: false; notJson: boolean };

function readRecord<T>(text: string, accept: (value: Record<string, unknown>) => boolean): JsonRead<T> {
  const value = parseJson(text);
  if (value === undefined) return { ok: false, notJson: true };
  if (!isObject(value) || !accept(value)) return { ok: false, notJson: false };
  return { ok: true, value: value as T };
}

/** A cards file whose `item` is a uid and whose `cards` is a list; the entries are left to the importer. */
export function parseCardsFile(text: string): JsonRead<{ item: string; cards: unknown[] }> {
  return readRecord(text, (value) => isUid(value.item) && Array.isArray(value.cards));
}

/** ".corviknote/summaries/<folder uid>.json", written by the folder summaries. */
export interface FolderSummaryFile {
  v: 1;
  project: string;
  name: string;
  updated: string;
  /** Lowercase hex SHA-256 of the digest the summary was made from. */
  content_hash: string;
  summary: string;
}

export function summaryFileText(file: FolderSummaryFile): string {
  return JSON.stringify(file, null, 2);
}

/** Null for empty text, text that is not JSON, or a record without version 1, summary and hash. */
export function parseSummaryFile(text: string): FolderSummaryFile | null {
  if (!text) return null;
  const value = parseJson(text);
  if (!isObject(value) || value.v !== 1 || typeof value.summary !== 'string' || typeof value.content_hash !== 'string') {
    return null;
  }
  return value as unknown as FolderSummaryFile;
}

/** The metadata file of an attachment; every value null when its column is. */
export interface AttachmentMeta {
  id: string;
  /** Uid of the item the attachment belongs to. */
  item: string | null;
  original_name: string | null;
  mime: string | null;
  size_bytes: number | null;
  width: number | null;
  height: number | null;
  display_path: string;
  original_path: string | null;
  display_size_bytes: number | null;
  display_width: number | null;
  display_height: number | null;
  description: string | null;
  created: string | null;
}

export function attachmentMetaText(meta: AttachmentMeta): string {
  return JSON.stringify(meta, null, 2);
}

/** An attachment metadata file whose `id` is a uid; the other fields as found, absent ones undefined. */
export function parseAttachmentMeta(text: string): JsonRead<Partial<Record<keyof AttachmentMeta, unknown>> & { id: string }> {
  return readRecord(text, (value) => isUid(value.id));
}
