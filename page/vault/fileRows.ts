// Database rows as vault records, and vault records as rows. Pure: the
// exporters and the importer read and write; this only maps fields.
import type { Row } from '../data/records';
import type { TextInParts } from '../text/textParts';
import type { FolderFrontMatter, ItemFrontMatter, ItemLayout, ParsedItem } from './frontMatter';
import type { AttachmentMeta, CardsFile } from './jsonRecords';
import { dbToIso } from './times';

const finite = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;
const textOrNull = (value: unknown): string | null => (value === null || value === undefined ? null : String(value));

/** Item columns behind each layout key, in the file's key order. */
const LAYOUT_COLUMNS = {
  sort: 'sort_order',
  x: 'pos_x',
  y: 'pos_y',
  ux: 'user_pos_x',
  uy: 'user_pos_y',
  w: 'card_w',
  h: 'card_h',
  ew: 'editor_w',
  eh: 'editor_h',
} as const;

/** Finite numbers only, `sort` left out when 0; null when nothing is left. */
export function itemLayout(row: Row): ItemLayout | null {
  const layout: ItemLayout = {};
  for (const [key, column] of Object.entries(LAYOUT_COLUMNS) as [keyof ItemLayout, string][]) {
    const value = finite(row[column]);
    if (value === undefined || (key === 'sort' && value === 0)) continue;
    layout[key] = value;
  }
  return Object.keys(layout).length > 0 ? layout : null;
}

/** An item row with the uids of the items it depends on and of those linking to it. */
export function itemRecord(row: Row, depUids: string[], xlinkUids: string[]): ItemFrontMatter {
  return {
    id: String(row.uid),
    kind: row.kind === 'memo' ? 'memo' : 'todo',
    title: textOrNull(row.title) ?? '',
    completed: Boolean(row.completed),
    hidden: Boolean(row.hidden),
    favorite: Boolean(row.favorite),
    summary: textOrNull(row.summary),
    start: textOrNull(row.start_date),
    due: textOrNull(row.due_date),
    deps: depUids,
    xlinks: xlinkUids,
    created: dbToIso(textOrNull(row.created_at)),
    updated: dbToIso(textOrNull(row.updated_at)),
    layout: itemLayout(row),
  };
}

export function folderRecord(row: Row): FolderFrontMatter {
  const sort = finite(row.sort_order);
  return {
    id: String(row.uid),
    title: textOrNull(row.name) ?? '',
    description: textOrNull(row.description),
    status: row.status === 'done' || row.status === 'archived' ? row.status : 'active',
    color: textOrNull(row.color),
    sort: sort === 0 ? null : sort,
    collapsed: row.collapsed ? true : null,
    card_w: finite(row.default_card_w),
    card_h: finite(row.default_card_h),
    created: dbToIso(textOrNull(row.created_at)),
    updated: dbToIso(textOrNull(row.updated_at)),
  };
}

function parsedSources(stored: unknown): unknown {
  try {
    return JSON.parse(String(stored));
  } catch {
    return [];
  }
}

/** The cards file of an item from its `project_item_search_cards` rows, in row order. */
export function cardsFile(itemUid: string, cards: Row[]): CardsFile {
  return {
    item: itemUid,
    cards: cards.map((card) => ({
      keyword: textOrNull(card.keyword) ?? '',
      title: textOrNull(card.title) ?? '',
      summary: textOrNull(card.summary) ?? '',
      query: textOrNull(card.query) ?? '',
      sources: parsedSources(card.sources),
      created: dbToIso(textOrNull(card.created_at)),
    })),
  };
}

export function attachmentMeta(row: Row, itemUid: string | null): AttachmentMeta {
  const numberOrNull = (value: unknown) => (value === null || value === undefined ? null : Number(value));
  return {
    id: String(row.id),
    item: itemUid,
    original_name: textOrNull(row.original_name),
    mime: textOrNull(row.mime),
    size_bytes: numberOrNull(row.size_bytes),
    width: numberOrNull(row.width),
    height: numberOrNull(row.height),
    display_path: textOrNull(row.display_path) ?? '',
    original_path: textOrNull(row.original_path),
    display_size_bytes: numberOrNull(row.display_size_bytes),
    display_width: numberOrNull(row.display_width),
    display_height: numberOrNull(row.display_height),
    description: textOrNull(row.description),
    created: dbToIso(textOrNull(row.created_at)),
  };
}

/** The `project_items` columns an item file sets (besides folder, times and links); a body in parts stays in parts for the database. */
export function itemRowFromFile({ fm, content }: ParsedItem<string | TextInParts>): Row {
  const layout = fm.layout ?? {};
  const column: Row = {};
  for (const [key, name] of Object.entries(LAYOUT_COLUMNS) as [keyof ItemLayout, string][]) {
    column[name] = layout[key] ?? (key === 'sort' ? 0 : null);
  }
  return {
    kind: fm.kind,
    title: fm.title,
    completed: fm.completed ? 1 : 0,
    hidden: fm.hidden ? 1 : 0,
    favorite: fm.favorite ? 1 : 0,
    summary: fm.summary,
    start_date: fm.start,
    due_date: fm.due,
    ...column,
    content,
  };
}

/** The `projects` columns a folder file sets (besides parent and times). */
export function folderRowFromFile(fm: Required<FolderFrontMatter>): Row {
  return {
    name: fm.title,
    description: fm.description,
    status: fm.status,
    color: fm.color,
    sort_order: fm.sort ?? 0,
    collapsed: fm.collapsed ? 1 : 0,
    default_card_w: fm.card_w,
    default_card_h: fm.card_h,
  };
}
