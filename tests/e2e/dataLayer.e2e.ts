// The page's data layer in the real program: the shared handle over the
// native SQL facility, secret settings sealed by the shell, and a road through
// the data API whose checks and cascades depend on the real connection.
import { afterAll, beforeAll, expect, test } from 'vitest';
import { invokeInPage, launchApp, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';

type DataModule = typeof import('../../page/data/dataApi');
interface Outcome {
  ok: boolean;
  value?: unknown;
  message?: string;
}
declare global {
  interface Window {
    nilkData: DataModule;
    settle(work: Promise<unknown>): Promise<Outcome>;
  }
}

let app: RunningApp;

beforeAll(async () => {
  app = await launchApp();
  await loadPageModule(app.page, 'page/data/dataApi.ts', 'nilkData');
  await app.page.evaluate(`window.settle = async (work) => {
    try { return { ok: true, value: await work }; }
    catch (error) { return { ok: false, message: error?.message ?? String(error) }; }
  }`);
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

async function storedSetting(key: string): Promise<string | undefined> {
  const answer = await invokeInPage(app.page, 'plugin:sql|select', {
    db: 'sqlite:corvik-note.db',
    query: 'SELECT value FROM app_settings WHERE key = ?',
    values: [key],
  });
  return (answer.value as { value: string }[])[0]?.value;
}

test('a secret setting is stored sealed and read back plain', async () => {
  const saved = await app.page.evaluate(() =>
    window.nilkData.dataApi.updateAppSettings({ brave_search_api_key: 'sk-very-secret', app_theme: 'dark' }),
  );
  expect(saved).toMatchObject({ brave_search_api_key: 'sk-very-secret', app_theme: 'dark', ai_provider: 'gemma4' });
  const stored = await storedSetting('brave_search_api_key');
  expect(stored).toBeTruthy();
  expect(stored).not.toContain('sk-very-secret');
  expect(await storedSetting('app_theme')).toBe('dark');
  const loaded = await app.page.evaluate(() => window.nilkData.dataApi.getAppSettings());
  expect(loaded.brave_search_api_key).toBe('sk-very-secret');
});

test('folders, items and dependencies through the program\'s own database', async () => {
  const outcome = await app.page.evaluate(async () => {
    const api = window.nilkData.dataApi;
    const work = await api.createProject({ name: 'Work' });
    const launch = await api.createProject({ name: 'Launch', parent_id: work.id });
    const archive = await api.createProject({ name: 'Archive' });
    const plan = await api.createProjectItem(launch.id, { kind: 'todo', title: 'Plan', content: '- [x] draft\n- [ ] review', due_date: '2030-01-01' });
    const ship = await api.createProjectItem(launch.id, { kind: 'todo', title: 'Ship' });
    await api.addProjectDep(ship.id, plan.id);
    const cycle = await window.settle(api.addProjectDep(plan.id, ship.id));
    const nested = await window.settle(api.updateProject(work.id, { parent_id: launch.id }));
    const todos = await window.nilkData.getOpenTodos();
    const moved = await api.moveProjectItems(archive.id, [plan.id]);
    await api.deleteProject(archive.id);
    const left = await api.getProjects();
    const gone = await window.settle(api.getProjectItem(ship.id));
    return { cycle, nested, todos, moved, ids: [plan.id, ship.id], left: left.projects.map((p) => p.name), gone };
  });
  expect(outcome.cycle).toEqual({ ok: false, message: 'Dependency would create a cycle' });
  expect(outcome.nested).toEqual({ ok: false, message: 'Folder cannot be nested under its own descendant' });
  expect(outcome.todos.map((todo) => [todo.title, todo.project_path])).toEqual([
    ['Plan', 'Work/Launch'],
    ['Ship', 'Work/Launch'],
  ]);
  expect(outcome.todos[0].checklist_items).toEqual([
    { text: 'draft', checked: true },
    { text: 'review', checked: false },
  ]);
  // The dependency carries Ship along, and deleting the folder cascades to both.
  expect(outcome.moved).toEqual({ moved_ids: outcome.ids, count: 2 });
  expect(outcome.left).toEqual(['Work', 'Launch']);
  expect(outcome.gone).toEqual({ ok: false, message: `Item ${outcome.ids[1]} not found` });
});
