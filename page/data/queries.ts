// Queries shared by the data API and the page's other subsystems.
import { getDb } from './db';
import { toPlacement, toProjectItemDep, type CrossLink, type ItemPlacement, type ProjectItemDep, type Row } from './records';

/** A folder's own items counted: all of them, its to-dos, its done to-dos. */
const ITEM_COUNTS = `COUNT(i.id) AS item_count,
  COALESCE(SUM(CASE WHEN i.kind = 'todo' THEN 1 ELSE 0 END), 0) AS todo_count,
  COALESCE(SUM(CASE WHEN i.kind = 'todo' AND i.completed = 1 THEN 1 ELSE 0 END), 0) AS done_count`;

/** Head of a folder query: the folder's columns and the counts of its own items. Append WHERE and "GROUP BY p.id". */
export const PROJECT_SELECT = `SELECT p.*, ${ITEM_COUNTS}
FROM projects p LEFT JOIN project_items i ON i.project_id = p.id`;

/**
 * Every folder with the same counts, in list order. The items are read once,
 * in the table's order, and counted per folder: looking each folder's items
 * up through the folder index instead reads the table in index order, several
 * times slower at 10,000 cards.
 */
export const PROJECT_LIST = `SELECT p.*,
  COALESCE(c.item_count, 0) AS item_count, COALESCE(c.todo_count, 0) AS todo_count, COALESCE(c.done_count, 0) AS done_count
FROM projects p LEFT JOIN (SELECT i.project_id, ${ITEM_COUNTS} FROM project_items i NOT INDEXED GROUP BY i.project_id) c
  ON c.project_id = p.id
ORDER BY p.sort_order, p.id`;

const SEARCH_CARD_COUNT = '(SELECT COUNT(*) FROM project_item_search_cards c WHERE c.item_id = i.id)';

/** Head of an item query: the item's columns and the number of its search cards. */
export const ITEM_SELECT = `SELECT i.*, ${SEARCH_CARD_COUNT} AS search_card_count FROM project_items i`;

/**
 * The columns a `ProjectItem` takes, without the summary and the other
 * columns that only the vault and search read.
 */
const ITEM_RECORD_COLUMNS = [
  'id', 'uid', 'project_id', 'kind', 'title', 'content', 'completed', 'hidden', 'favorite', 'start_date', 'due_date',
  'sort_order', 'pos_x', 'pos_y', 'user_pos_x', 'user_pos_y', 'card_w', 'card_h', 'editor_w', 'editor_h',
  'created_at', 'updated_at',
] as const;
const ITEM_RECORD_FIELDS = [...ITEM_RECORD_COLUMNS, 'search_card_count'];

/**
 * Rows as one JSON text of value lists rather than as keyed objects: a third
 * of the bytes across the bridge, and a third of the time. `fields` name the
 * SQL `values`, in order; `from` is the rest of the statement after FROM, and
 * `head` a WITH clause before it. The aggregate keeps no order: callers sort.
 */
export async function selectCompact(
  query: { head?: string; fields: readonly string[]; values: readonly string[]; from: string },
  params: unknown[],
): Promise<Row[]> {
  return (await selectCompactLists(query, params)).map((list) => {
    const row: Row = {};
    query.fields.forEach((field, index) => (row[field] = list[index]));
    return row;
  });
}

/** The rows of `selectCompact` as the lists of their values, for a caller that builds its records from them at once. */
async function selectCompactLists(query: { head?: string; values: readonly string[]; from: string }, params: unknown[]): Promise<unknown[][]> {
  const db = await getDb();
  const [answer] = await db.select<{ rows: string | null }[]>(
    `${query.head ?? ''} SELECT json_group_array(json_array(${query.values.join(', ')})) AS rows FROM ${query.from}`,
    params,
  );
  return JSON.parse(answer?.rows ?? '[]') as unknown[][];
}

/** Rows in a folder's order: by `sort_order`, then id. */
const inFolderOrder = <T extends { sort_order?: unknown; id?: unknown }>(rows: T[]) =>
  rows.sort((a, b) => (a.sort_order as number) - (b.sort_order as number) || (a.id as number) - (b.id as number));

/** Item rows that `where` picks, with their search card counts, compactly across the bridge. */
function selectItemRecords(where: string, params: unknown[]): Promise<Row[]> {
  return selectCompact(
    {
      fields: ITEM_RECORD_FIELDS,
      values: [...ITEM_RECORD_COLUMNS.map((column) => `i.${column}`), SEARCH_CARD_COUNT],
      from: `project_items i WHERE ${where}`,
    },
    params,
  );
}

/**
 * The item rows of a folder, with their search card counts, by `sort_order`
 * and then id. A folder's thousand cards cross the bridge compactly.
 */
export async function getFolderItemRows(projectId: number): Promise<Row[]> {
  return inFolderOrder(await selectItemRecords('i.project_id = ?', [projectId]));
}

/** The rows of those of the items that still lie in the folder, in no particular order. */
export function getFolderItemRowsById(projectId: number, ids: readonly number[]): Promise<Row[]> {
  return selectItemRecords(`i.project_id = ? AND i.id IN (${placeholders(ids.length)})`, [projectId, ...ids]);
}

/** The columns that place a card on its board, read for every card of a folder (`toPlacement` reads them in this order). */
const PLACEMENT_COLUMNS = ['id', 'kind', 'hidden', 'sort_order', 'pos_x', 'pos_y', 'card_w', 'card_h'] as const;

/** The columns a board may order its cards by, besides their placement. */
const ORDER_COLUMNS = ['title', 'created_at', 'updated_at'] as const;
export type OrderColumn = (typeof ORDER_COLUMNS)[number];

/**
 * The placement of every item of a folder, with the order columns asked for,
 * in folder order: a few dozen bytes a card where a whole row holds its body.
 */
export async function getFolderPlacements(projectId: number, orderColumns: readonly OrderColumn[]): Promise<ItemPlacement[]> {
  // Column names only from the fixed lists.
  const order = ORDER_COLUMNS.filter((column) => orderColumns.includes(column));
  const columns = [...PLACEMENT_COLUMNS, ...order];
  const lists = await selectCompactLists({ values: columns.map((column) => `i.${column}`), from: 'project_items i WHERE i.project_id = ?' }, [projectId]);
  return inFolderOrder(lists.map((values) => toPlacement(values, order)));
}

/** Folders and everything below them, as one recursive set of ids. */
export const FOLDER_TREE = `WITH RECURSIVE tree(id) AS (
  SELECT id FROM projects WHERE id = ?
  UNION SELECT p.id FROM projects p JOIN tree t ON p.parent_id = t.id)`;

/** "?, ?, ?" for `count` values bound in an IN list. */
export const placeholders = (count: number) => Array(count).fill('?').join(', ');

export async function getProjectRow(id: number): Promise<Row | null> {
  const db = await getDb();
  const rows = await db.select<Row[]>('SELECT * FROM projects WHERE id = ?', [id]);
  return rows[0] ?? null;
}

export async function getItemRow(id: number): Promise<Row | null> {
  const db = await getDb();
  const rows = await db.select<Row[]>(`${ITEM_SELECT} WHERE i.id = ?`, [id]);
  return rows[0] ?? null;
}

/** The dependencies whose predecessor is an item of the folder. */
export async function getProjectDeps(projectId: number): Promise<ProjectItemDep[]> {
  const db = await getDb();
  const rows = await db.select<Row[]>(
    `SELECT d.id, d.from_item_id, d.to_item_id FROM project_item_deps d
     JOIN project_items i ON i.id = d.from_item_id
     WHERE i.project_id = ? ORDER BY d.id`,
    [projectId],
  );
  return rows.map(toProjectItemDep);
}

/** The dependencies with either end among the ids. */
export async function getDepsTouching(ids: readonly number[]): Promise<ProjectItemDep[]> {
  if (ids.length === 0) return [];
  const db = await getDb();
  const list = placeholders(ids.length);
  const rows = await db.select<Row[]>(
    `SELECT id, from_item_id, to_item_id FROM project_item_deps
     WHERE from_item_id IN (${list}) OR to_item_id IN (${list}) ORDER BY id`,
    [...ids, ...ids],
  );
  return rows.map(toProjectItemDep);
}

/** The cross links with either end in the folder, each once. */
export async function getProjectCrossLinks(projectId: number): Promise<CrossLink[]> {
  const db = await getDb();
  const rows = await db.select<Row[]>(
    `SELECT DISTINCT l.id, l.from_item_id, l.to_item_id FROM cross_project_links l
     JOIN project_items a ON a.id = l.from_item_id
     JOIN project_items b ON b.id = l.to_item_id
     WHERE a.project_id = ? OR b.project_id = ? ORDER BY l.id`,
    [projectId, projectId],
  );
  return rows.map(toProjectItemDep);
}

/** Drops the drawn positions of every item that no cross link reaches any more. */
export async function pruneCrossLinkPositions(): Promise<void> {
  const db = await getDb();
  await db.execute(
    `DELETE FROM cross_link_positions WHERE item_id NOT IN (
       SELECT from_item_id FROM cross_project_links UNION SELECT to_item_id FROM cross_project_links)`,
  );
}
