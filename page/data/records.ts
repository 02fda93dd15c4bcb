// The page's records of database rows, and the mappers that make them.
// A column that is null or missing takes the record's default.
import { htmlToText } from '../text/plainText';

/** A database row as the SQL facility answers it: one property per column. */
export type Row = Record<string, unknown>;

/** A folder, with the counts of its own items (not its subfolders'). */
export interface Project {
  id: number;
  uid: string;
  name: string;
  description: string | null;
  status: string;
  color: string | null;
  parent_id: number | null;
  sort_order: number;
  collapsed: boolean;
  default_card_w: number | null;
  default_card_h: number | null;
  item_count: number;
  todo_count: number;
  done_count: number;
  created_at: string | null;
  updated_at: string | null;
}

/** A memo or to-do card. It carries neither `summary` nor `content_updated_at`. */
export interface ProjectItem {
  id: number;
  uid: string;
  project_id: number;
  kind: string;
  title: string;
  content: string;
  completed: boolean;
  hidden: boolean;
  favorite: boolean;
  start_date: string | null;
  due_date: string | null;
  sort_order: number;
  pos_x: number | null;
  pos_y: number | null;
  user_pos_x: number | null;
  user_pos_y: number | null;
  card_w: number | null;
  card_h: number | null;
  editor_w: number | null;
  editor_h: number | null;
  search_card_count: number;
  created_at: string | null;
  updated_at: string | null;
}

/** Where an item stands on its folder's board, and the fields its board orders it by when they were asked for. */
export interface ItemPlacement {
  id: number;
  kind: string;
  hidden: boolean;
  sort_order: number;
  pos_x: number | null;
  pos_y: number | null;
  card_w: number | null;
  card_h: number | null;
  title?: string;
  created_at?: string | null;
  updated_at?: string | null;
}

/** A dependency edge: `to_item_id` depends on its predecessor `from_item_id`. */
export interface ProjectItemDep {
  id: number;
  from_item_id: number;
  to_item_id: number;
}

/** A link between cards of different folders. */
export type CrossLink = ProjectItemDep;

/** One source of a search card, with every field it was saved with. */
export interface SearchCardSource {
  title: string;
  [field: string]: unknown;
}

export interface SearchCard {
  id: number;
  item_id: number;
  keyword: string;
  title: string;
  summary: string;
  query: string;
  sources: SearchCardSource[];
  created_at: string | null;
}

export function text(value: unknown, fallback = ''): string {
  return value === null || value === undefined ? fallback : String(value);
}

function textOrNull(value: unknown): string | null {
  return value === null || value === undefined ? null : String(value);
}

function numberOr(value: unknown, fallback: number): number {
  return value === null || value === undefined ? fallback : Number(value);
}

function numberOrNull(value: unknown): number | null {
  return value === null || value === undefined ? null : Number(value);
}

export function toProject(row: Row): Project {
  return {
    id: row.id as number,
    uid: text(row.uid),
    name: text(row.name),
    description: textOrNull(row.description),
    status: text(row.status, 'active'),
    color: textOrNull(row.color),
    parent_id: numberOrNull(row.parent_id),
    sort_order: numberOr(row.sort_order, 0),
    collapsed: Boolean(row.collapsed),
    default_card_w: numberOrNull(row.default_card_w),
    default_card_h: numberOrNull(row.default_card_h),
    item_count: numberOr(row.item_count, 0),
    todo_count: numberOr(row.todo_count, 0),
    done_count: numberOr(row.done_count, 0),
    created_at: textOrNull(row.created_at),
    updated_at: textOrNull(row.updated_at),
  };
}

export function toProjectItem(row: Row): ProjectItem {
  return {
    id: row.id as number,
    uid: text(row.uid),
    project_id: row.project_id as number,
    kind: text(row.kind, 'todo'),
    title: text(row.title),
    content: text(row.content),
    completed: Boolean(row.completed),
    hidden: Boolean(row.hidden),
    favorite: Boolean(row.favorite),
    start_date: textOrNull(row.start_date),
    due_date: textOrNull(row.due_date),
    sort_order: numberOr(row.sort_order, 0),
    pos_x: numberOrNull(row.pos_x),
    pos_y: numberOrNull(row.pos_y),
    user_pos_x: numberOrNull(row.user_pos_x),
    user_pos_y: numberOrNull(row.user_pos_y),
    card_w: numberOrNull(row.card_w),
    card_h: numberOrNull(row.card_h),
    editor_w: numberOrNull(row.editor_w),
    editor_h: numberOrNull(row.editor_h),
    search_card_count: numberOr(row.search_card_count, 0),
    created_at: textOrNull(row.created_at),
    updated_at: textOrNull(row.updated_at),
  };
}

/**
 * A placement from the values of a placement row (`getFolderPlacements`):
 * those of `PLACEMENT_COLUMNS`, then those of the order columns read, named
 * by `orderColumns`, which alone it carries.
 */
export function toPlacement(values: readonly unknown[], orderColumns: readonly string[]): ItemPlacement {
  const placement: ItemPlacement = {
    id: values[0] as number,
    kind: text(values[1], 'todo'),
    hidden: Boolean(values[2]),
    sort_order: numberOr(values[3], 0),
    pos_x: numberOrNull(values[4]),
    pos_y: numberOrNull(values[5]),
    card_w: numberOrNull(values[6]),
    card_h: numberOrNull(values[7]),
  };
  orderColumns.forEach((column, index) => {
    const value = values[8 + index];
    if (column === 'title') placement.title = text(value);
    else if (column === 'created_at') placement.created_at = textOrNull(value);
    else if (column === 'updated_at') placement.updated_at = textOrNull(value);
  });
  return placement;
}

export function toProjectItemDep(row: Row): ProjectItemDep {
  return { id: row.id as number, from_item_id: row.from_item_id as number, to_item_id: row.to_item_id as number };
}

function parseSources(stored: unknown): SearchCardSource[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text(stored) || '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.map((source) => {
    const fields = typeof source === 'object' && source !== null ? (source as Record<string, unknown>) : {};
    return { ...fields, title: htmlToText(fields.title ?? '') };
  });
}

/** Keyword, title, summary and source titles come back as plain text; `query` stays as stored. */
export function toSearchCard(row: Row): SearchCard {
  return {
    id: row.id as number,
    item_id: row.item_id as number,
    keyword: htmlToText(text(row.keyword)),
    title: htmlToText(text(row.title)),
    summary: htmlToText(text(row.summary)),
    query: text(row.query),
    sources: parseSources(row.sources),
    created_at: textOrNull(row.created_at),
  };
}

/** The item fields whose change moves `content_updated_at`. */
export const CONTENT_FIELDS = ['kind', 'title', 'content', 'completed'] as const;

/**
 * True when the patch changes the item's kind, title, body or completion.
 * Position, size, dates, hiding, favourites and order never count.
 */
export function isContentChange(patch: Row, row: Row): boolean {
  return CONTENT_FIELDS.some((field) => {
    if (!(field in patch) || patch[field] === undefined) return false;
    if (field === 'completed') return Boolean(patch.completed) !== Boolean(row.completed);
    return text(patch[field]) !== text(row[field]);
  });
}
