// Every message the data API answers a refused call with, and that the call
// changed nothing before refusing.
import { beforeEach, expect, test, vi } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import * as vault from '../vault/export';
import { dataApi } from './dataApi';

vi.mock('../vault/export', async (original) => (await import('../../tests/support/vaultSpies')).spyExports(await original()));
vi.mock('../vault/folderSummary', async () => (await import('../../tests/support/vaultSpies')).spySummaries());

const { shell, sql } = useSqlFacility();

interface Fixture {
  top: number;
  child: number;
  other: number;
  a1: number;
  a2: number;
  a3: number;
  b1: number;
  card: number;
}
let fx: Fixture;

beforeEach(async () => {
  const top = await folder('top');
  const child = await folder('child', { parent_id: top });
  const other = await folder('other');
  const [a1, a2, a3, b1] = [await item(top), await item(top), await item(top), await item(other)];
  await dataApi.addProjectDep(a2, a1);
  await dataApi.addProjectDep(a3, a2);
  await dataApi.addCrossLink(a1, b1);
  const { cards } = await dataApi.saveItemSearchCards(a1, [{ keyword: 'k', title: 't', summary: 's', query: 'q' }]);
  fx = { top, child, other, a1, a2, a3, b1, card: cards[0].id };
  vi.clearAllMocks();
});

const TABLES = ['projects', 'project_items', 'project_item_deps', 'cross_project_links', 'cross_link_positions', 'project_item_search_cards'];
const snapshot = () => TABLES.map((table) => sql.database().prepare(`SELECT * FROM ${table} ORDER BY rowid`).all());

test.each<[string, (fx: Fixture) => Promise<unknown>, string | ((fx: Fixture) => string)]>([
  ['createProject under a missing parent', () => dataApi.createProject({ name: 'x', parent_id: 99 }), 'Parent folder 99 not found'],
  ['updateProject of a missing folder', () => dataApi.updateProject(99, { name: 'x' }), 'Project 99 not found'],
  ['updateProject under its own child', (f) => dataApi.updateProject(f.top, { parent_id: f.child }), 'Folder cannot be nested under its own descendant'],
  ['updateProject under itself', (f) => dataApi.updateProject(f.top, { parent_id: f.top }), 'Folder cannot be nested under its own descendant'],
  ['updateProject under a missing parent', (f) => dataApi.updateProject(f.top, { parent_id: 98 }), 'Parent folder 98 not found'],
  ['deleteProject of a missing folder', () => dataApi.deleteProject(99), 'Project 99 not found'],
  ['getProjectItem of a missing item', () => dataApi.getProjectItem(99), 'Item 99 not found'],
  ['getProjectItems of a missing folder', () => dataApi.getProjectItems(99), 'Project 99 not found'],
  ['createProjectItem in a missing folder', () => dataApi.createProjectItem(99, { title: 'x' }), 'Project 99 not found'],
  ['createProjectItem starting after it is due', (f) => dataApi.createProjectItem(f.top, { start_date: '2024-01-02', due_date: '2024-01-01' }), 'start_date must not be after due_date'],
  ['updateProjectItem of a missing item', () => dataApi.updateProjectItem(99, { title: 'x' }), 'Item 99 not found'],
  ['updateProjectItem starting after it is due', (f) => dataApi.updateProjectItem(f.a1, { start_date: '2024-01-02', due_date: '2024-01-01' }), 'start_date must not be after due_date'],
  ['updateProjectItemPositions in a missing folder', (f) => dataApi.updateProjectItemPositions(99, [{ item_id: f.a1, pos_x: 1, pos_y: 1 }]), 'Project 99 not found'],
  ['moveProjectItems to a missing folder', (f) => dataApi.moveProjectItems(99, [f.a1]), 'Project 99 not found'],
  ['moveProjectItems of a missing item', (f) => dataApi.moveProjectItems(f.other, [f.a1, 99, 98]), 'Item 99 not found'],
  ['deleteProjectItem of a missing item', () => dataApi.deleteProjectItem(99), 'Item 99 not found'],
  ['addProjectDep on itself', (f) => dataApi.addProjectDep(f.a1, f.a1), 'An item cannot depend on itself'],
  ['addProjectDep on a missing item', (f) => dataApi.addProjectDep(f.a1, 99), 'Item not found'],
  ['addProjectDep across folders', (f) => dataApi.addProjectDep(f.a1, f.b1), 'Items must belong to the same project'],
  ['addProjectDep closing a cycle', (f) => dataApi.addProjectDep(f.a1, f.a3), 'Dependency would create a cycle'],
  ['addProjectDep twice', (f) => dataApi.addProjectDep(f.a2, f.a1), 'Dependency already exists'],
  ['removeProjectDep of a missing edge', (f) => dataApi.removeProjectDep(f.a1, f.a2), 'Dependency not found'],
  ['addCrossLink to itself', (f) => dataApi.addCrossLink(f.a1, f.a1), '자기 자신과는 연결할 수 없습니다'],
  ['addCrossLink to a missing item', (f) => dataApi.addCrossLink(99, f.a1), 'Item not found'],
  ['addCrossLink within a folder', (f) => dataApi.addCrossLink(f.a1, f.a2), '같은 폴더의 카드는 일반 연결을 사용하세요'],
  ['addCrossLink twice', (f) => dataApi.addCrossLink(f.a1, f.b1), '이미 연결되어 있습니다'],
  ['removeCrossLink of a missing link', (f) => dataApi.removeCrossLink(f.b1, f.a1), '연결을 찾을 수 없습니다'],
  ['saveItemSearchCards for a missing item', () => dataApi.saveItemSearchCards(99, [{ keyword: 'k', title: '', summary: '', query: '' }]), 'Item 99 not found'],
  ['deleteItemSearchCard of another item\'s card', (f) => dataApi.deleteItemSearchCard(f.a2, f.card), (f) => `Search card ${f.card} not found`],
])('%s', async (_name, call, message) => {
  const before = snapshot();
  await expect(call(fx)).rejects.toHaveProperty('message', typeof message === 'string' ? message : message(fx));
  expect(snapshot()).toEqual(before);
  for (const exporter of [vault.exportItem, vault.exportFolder, vault.exportSearchCards, vault.deleteItemFiles, vault.deleteFolderFiles]) {
    expect(exporter).not.toHaveBeenCalled();
  }
});

test.each([
  ['createProject', 'projects', 'Failed to create project', () => dataApi.createProject({ name: 'x' })],
  ['createProjectItem', 'project_items', 'Failed to create item', () => dataApi.createProjectItem(fx.top, { title: 'x' })],
])('%s fails when the new row cannot be read back', async (_name, table, message, call) => {
  // A facility that reports no row id for this insert.
  const execute = shell.handle('plugin:sql|execute', async (args, headers) => {
    const result = (await execute!(args, headers)) as object;
    return String(args.query).startsWith(`INSERT INTO ${table} `) ? { ...result, lastInsertId: null } : result;
  });
  try {
    await expect(call()).rejects.toHaveProperty('message', message);
  } finally {
    shell.handle('plugin:sql|execute', execute!);
  }
});

test('the object has the 28 methods', () => {
  expect(Object.keys(dataApi)).toHaveLength(28);
});
