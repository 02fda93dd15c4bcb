// Folders and items that the chat creates. The chat only ever creates: it
// never renames, moves or deletes, and everything it writes is capped.
import { dataApi, type Project, type ProjectItem } from '../../data/dataApi';

export const DEFAULT_CHAT_FOLDER = 'AI 메모';
const FOLDER_NAME_CHARS = 50;
const ITEM_TITLE_CHARS = 80;
const ITEM_CONTENT_CHARS = 20000;

/** An exact (trimmed, case-blind) match first; unless `exact`, then the first name containing or contained in the wanted one. */
export async function findFolderByName(name: string, { exact = false } = {}): Promise<Project | null> {
  const wanted = name.trim().toLowerCase();
  if (!wanted) return null;
  const { projects } = await dataApi.getProjects();
  const nameOf = (project: Project) => project.name.trim().toLowerCase();
  const same = projects.find((project) => nameOf(project) === wanted);
  if (same || exact) return same ?? null;
  return projects.find((project) => nameOf(project).includes(wanted) || wanted.includes(nameOf(project))) ?? null;
}

export function createFolder(name: string): Promise<Project> {
  return dataApi.createProject({ name: name.trim().slice(0, FOLDER_NAME_CHARS) });
}

/** The folder the user named (or "AI 메모"), found loosely or else created. */
export async function ensureChatFolder(name: string | null): Promise<{ id: number; name: string; created: boolean }> {
  const wanted = (name ?? '').trim().slice(0, FOLDER_NAME_CHARS) || DEFAULT_CHAT_FOLDER;
  const existing = await findFolderByName(wanted);
  if (existing) return { id: existing.id, name: existing.name, created: false };
  const folder = await createFolder(wanted);
  return { id: folder.id, name: folder.name, created: true };
}

export function createChatItem(folderId: number, kind: 'todo' | 'memo', title: string, content: string): Promise<ProjectItem> {
  return dataApi.createProjectItem(folderId, {
    kind,
    title: title.trim().slice(0, ITEM_TITLE_CHARS),
    content: content.slice(0, ITEM_CONTENT_CHARS),
  });
}
