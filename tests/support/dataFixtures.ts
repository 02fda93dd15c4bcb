// Small builders of folders and items for data-layer tests, through the
// data API itself so that rows look exactly as the program writes them.
import type { ItemFields, ProjectFields } from '../../page/data/fields';
import { createProjectItem } from '../../page/data/items';
import { createProject } from '../../page/data/projects';

export async function folder(name: string, fields: ProjectFields = {}): Promise<number> {
  return (await createProject({ name, ...fields })).id;
}

export async function item(projectId: number, fields: ItemFields = {}): Promise<number> {
  return (await createProjectItem(projectId, { kind: 'memo', title: 'card', ...fields })).id;
}
