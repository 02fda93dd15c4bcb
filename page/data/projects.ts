// Data API methods on folders (`projects`).
import { collectFolderSubtree, deleteFolderFiles, deleteFolderSummaries, exportFolder } from '../vault/lazyExport';
import { writeKeys, writeThrough } from '../vault/writeThrough';
import { newUid } from '../vault/uid';
import { getDb } from './db';
import type { ProjectFields } from './fields';
import { FOLDER_TREE, getProjectRow, PROJECT_LIST, PROJECT_SELECT } from './queries';
import { toProject, type Project, type Row } from './records';
import { cleanPatch, insertRow, PROJECT_NULLABLE_FIELDS, updateRow } from './rows';
import { nowLocalTimestamp } from './timestamp';
import { assertNotOwnDescendant } from './validation';

export const projectNotFound = (id: number) => new Error(`Project ${id} not found`);

/** Entries whose value is neither null nor undefined. */
export function presentEntries(data: object): Row {
  return Object.fromEntries(Object.entries(data).filter(([, value]) => value !== null && value !== undefined));
}

/** Fails with "Project {id} not found" unless the folder exists. */
export async function requireProject(id: number): Promise<Row> {
  const row = await getProjectRow(id);
  if (!row) throw projectNotFound(id);
  return row;
}

/** Every folder of every status, as a flat list; the interface builds the tree from `parent_id`. */
export async function getProjects(): Promise<{ projects: Project[]; count: number }> {
  const db = await getDb();
  const rows = await db.select<Row[]>(PROJECT_LIST);
  return { projects: rows.map(toProject), count: rows.length };
}

export async function createProject(data: ProjectFields): Promise<Project> {
  if (data.parent_id !== null && data.parent_id !== undefined) await assertNotOwnDescendant(data.parent_id);
  const id = await insertRow('projects', { uid: newUid(), updated_at: nowLocalTimestamp(), ...presentEntries(data) });
  const row = await getProjectRow(id);
  if (!row) throw new Error('Failed to create project');
  await writeThrough(() => exportFolder(id), writeKeys.folder(id));
  return toProject(row);
}

/** Null clears the nullable fields and is ignored elsewhere; setting `parent_id` to null makes a top-level folder. */
export async function updateProject(id: number, patch: ProjectFields): Promise<Project> {
  await requireProject(id);
  if (patch.parent_id !== null && patch.parent_id !== undefined) await assertNotOwnDescendant(patch.parent_id, id);
  const cleaned = cleanPatch(patch as Row, PROJECT_NULLABLE_FIELDS);
  if (Object.keys(cleaned).length > 0) {
    await updateRow('projects', id, { ...cleaned, updated_at: nowLocalTimestamp() });
    await writeThrough(() => exportFolder(id), writeKeys.folder(id));
  }
  const db = await getDb();
  const [row] = await db.select<Row[]>(`${PROJECT_SELECT} WHERE p.id = ? GROUP BY p.id`, [id]);
  if (!row) throw projectNotFound(id);
  return toProject(row);
}

/** Deletes the folder with its whole subtree, their items and everything that hangs on them. */
export async function deleteProject(id: number): Promise<void> {
  const subtree = await collectFolderSubtree(id).catch(() => null);
  const db = await getDb();
  const { rowsAffected } = await db.execute('DELETE FROM projects WHERE id = ?', [id]);
  if (rowsAffected === 0) throw projectNotFound(id);
  if (subtree) {
    await writeThrough(() => deleteFolderFiles(subtree), writeKeys.deletedFolder(subtree.dir));
    await writeThrough(() => deleteFolderSummaries(subtree.projectUids));
  }
}

/** To-dos and memos of the folder and all its descendants, hidden ones included. */
export async function countProjectItemsDeep(id: number): Promise<{ todo_count: number; memo_count: number }> {
  const db = await getDb();
  const [row] = await db.select<{ todo_count: number | null; memo_count: number | null }[]>(
    `${FOLDER_TREE}
     SELECT SUM(kind = 'todo') AS todo_count, SUM(kind = 'memo') AS memo_count
     FROM project_items WHERE project_id IN (SELECT id FROM tree)`,
    [id],
  );
  return { todo_count: row?.todo_count ?? 0, memo_count: row?.memo_count ?? 0 };
}
