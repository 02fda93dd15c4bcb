// Read helpers beside the data API: the home dashboard's favourites and open
// to-dos, a folder's digest for the chat agent, and one item's body.
import { buildFolderPath, snippetAround, type FolderNode } from '../text/plainText';
import { firstChecklistText, parseChecklist } from './checklist';
import { getDb } from './db';
import { FOLDER_TREE, getItemRow, getProjectRow } from './queries';
import { text, type Row } from './records';

export interface FavoriteItem {
  id: number;
  project_id: number;
  project_name: string;
  kind: 'todo' | 'memo';
  title: string;
  snippet: string;
  first_item: string;
}

export interface OpenTodo {
  id: number;
  project_id: number;
  project_name: string;
  project_path: string;
  title: string;
  snippet: string;
  first_item: string;
  checklist_items: { text: string; checked: boolean }[];
  due_date: string | null;
  updated_at: string | null;
}

export interface FolderDigest {
  items: {
    id: number;
    kind: 'todo' | 'memo';
    title: string;
    content: string;
    completed: boolean;
    project_path: string;
  }[];
  total: number;
}

const kindOf = (value: unknown): 'todo' | 'memo' => (value === 'todo' ? 'todo' : 'memo');

/** The content's first 80 characters, "…" when it is longer. */
const snippetOf = (content: string) => snippetAround(content, '');

async function folderMap(): Promise<Map<number, FolderNode>> {
  const db = await getDb();
  const rows = await db.select<{ id: number; name: string; parent_id: number | null }[]>(
    'SELECT id, name, parent_id FROM projects',
  );
  return new Map(rows.map((row) => [row.id, { name: text(row.name), parent_id: row.parent_id }]));
}

/** Visible favourites, most recently changed first. */
export async function getFavoriteItems(): Promise<FavoriteItem[]> {
  const db = await getDb();
  const rows = await db.select<Row[]>(
    `SELECT i.id, i.project_id, p.name AS project_name, i.kind, i.title, i.content
     FROM project_items i LEFT JOIN projects p ON p.id = i.project_id
     WHERE i.favorite = 1 AND i.hidden = 0 ORDER BY i.updated_at DESC, i.id DESC`,
  );
  return rows.map((row) => {
    const content = text(row.content);
    const kind = kindOf(row.kind);
    return {
      id: row.id as number,
      project_id: row.project_id as number,
      project_name: text(row.project_name),
      kind,
      title: text(row.title),
      snippet: snippetOf(content),
      first_item: kind === 'todo' ? firstChecklistText(content) : '',
    };
  });
}

/** Open, visible to-dos: dated ones first by due date, then the most recently changed. */
export async function getOpenTodos(limit = 10): Promise<OpenTodo[]> {
  const db = await getDb();
  const rows = await db.select<Row[]>(
    `SELECT i.id, i.project_id, p.name AS project_name, i.title, i.content, i.due_date, i.updated_at
     FROM project_items i LEFT JOIN projects p ON p.id = i.project_id
     WHERE i.kind = 'todo' AND i.completed = 0 AND i.hidden = 0
     ORDER BY i.due_date IS NULL, i.due_date, i.updated_at DESC, i.id DESC LIMIT ?`,
    [limit],
  );
  const folders = await folderMap();
  return rows.map((row) => {
    const content = text(row.content);
    return {
      id: row.id as number,
      project_id: row.project_id as number,
      project_name: text(row.project_name),
      project_path: buildFolderPath(folders, row.project_id as number),
      title: text(row.title),
      snippet: snippetOf(content),
      first_item: firstChecklistText(content),
      checklist_items: parseChecklist(content).map((entry) => ({
        text: entry.text.split('\n')[0],
        checked: entry.checked,
      })),
      due_date: (row.due_date as string | null) ?? null,
      updated_at: (row.updated_at as string | null) ?? null,
    };
  });
}

/** The visible items of a folder and its subfolders, most recently changed first; null for an unknown folder. */
export async function getFolderDigest(projectId: number, limit = 120): Promise<FolderDigest | null> {
  if (!(await getProjectRow(projectId))) return null;
  const db = await getDb();
  const rows = await db.select<Row[]>(
    `${FOLDER_TREE}
     SELECT id, project_id, kind, title, content, completed FROM project_items
     WHERE hidden = 0 AND project_id IN (SELECT id FROM tree)
     ORDER BY updated_at DESC, id DESC LIMIT ?`,
    [projectId, limit],
  );
  const [counted] = await db.select<{ total: number }[]>(
    `${FOLDER_TREE}
     SELECT COUNT(*) AS total FROM project_items WHERE hidden = 0 AND project_id IN (SELECT id FROM tree)`,
    [projectId],
  );
  const folders = await folderMap();
  return {
    items: rows.map((row) => ({
      id: row.id as number,
      kind: kindOf(row.kind),
      title: text(row.title),
      content: text(row.content),
      completed: Boolean(row.completed),
      project_path: buildFolderPath(folders, row.project_id as number),
    })),
    total: counted?.total ?? rows.length,
  };
}

/** The item's body; empty when there is no such item. */
export async function getItemContent(itemId: number): Promise<string> {
  const row = await getItemRow(itemId);
  return row ? text(row.content) : '';
}
