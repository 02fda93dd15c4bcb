// The vault layer in the real program, started by the page's own boot: a
// vault that holds notes before the start fills the database, a change made
// through the data API appears as a file in the vault, and an item's
// markdown edited on disk while the program runs reaches the database
// through the watcher, the importer and "data-changed".
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { dataDirOf, launchApp, makeHome, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';

type VaultLayer = typeof import('./vaultLayerEntry');
declare global {
  interface Window {
    nilkVault: VaultLayer;
  }
}

const INBOX = 'a1a1a1a1a1a1a1a1';
const HELLO = 'b2b2b2b2b2b2b2b2';

let app: RunningApp;

beforeAll(async () => {
  // Notes that another device or tool left in the vault before this start.
  const home = makeHome();
  const notes = join(dataDirOf(home), 'vault/notes', `Inbox.${INBOX}`);
  mkdirSync(notes, { recursive: true });
  writeFileSync(join(notes, '_folder.md'), `---\nid: ${INBOX}\ntitle: 받은 편지함\nupdated: "2026-07-01T09:00:00.000+09:00"\n---\n`);
  writeFileSync(
    join(notes, `hello.${HELLO}.md`),
    `---\nid: ${HELLO}\nkind: memo\ntitle: 안녕\nupdated: "2026-07-01T09:00:00.000+09:00"\n---\n\n먼저 와 있던 메모`,
  );
  app = await launchApp({ home });
  await loadPageModule(app.page, 'tests/e2e/vaultLayerEntry.ts', 'nilkVault');
  await app.page.evaluate(() => window.nilkVault.recordDataChanged());
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

const vaultFile = (rel: string) => join(app.dataDir, 'vault', rel);

test('notes in the vault before the start are in the database once the page has booted', async () => {
  const found = await app.page.waitForFunction(
    async () => {
      const { projects } = await window.nilkVault.dataApi.getProjects();
      const inbox = projects.find((project) => project.name === '받은 편지함');
      if (!inbox) return null;
      const { items } = await window.nilkVault.dataApi.getProjectItems(inbox.id);
      // The folder row can land a moment before its items.
      if (items.length === 0) return null;
      return items.map((item) => ({ uid: item.uid, title: item.title, content: item.content }));
    },
    { timeout: 15_000, polling: 100 },
  );
  expect(await found.jsonValue()).toEqual([{ uid: HELLO, title: '안녕', content: '먼저 와 있던 메모' }]);
});

test('a card made through the data API is a markdown file in the vault, and its edit on disk comes back', async () => {
  const made = await app.page.evaluate(async () => {
    const api = window.nilkVault.dataApi;
    const folder = await api.createProject({ name: '업무 노트' });
    const card = await api.createProjectItem(folder.id, { kind: 'todo', title: '회의 준비', content: '- [ ] 자료' });
    return { folderUid: folder.uid, itemId: card.id, itemUid: card.uid };
  });
  const rel = `notes/업무-노트.${made.folderUid}/회의-준비.${made.itemUid}.md`;
  const text = readFileSync(vaultFile(rel), 'utf8');
  expect(text).toMatch(new RegExp(`^---\\nid: ${made.itemUid}\\nkind: todo\\ntitle: 회의 준비\\ncompleted: false\\n`));
  expect(text.endsWith('---\n\n- [ ] 자료')).toBe(true);

  // Another editor changes the title and body, and stamps the file later than the row.
  const edited = text
    .replace('title: 회의 준비', 'title: 회의 준비 (수정)')
    .replace(/^updated: .+$/m, 'updated: "2099-01-01T09:00:00.000+09:00"')
    .replace('- [ ] 자료', '- [x] 자료\n- [ ] 발표');
  writeFileSync(vaultFile(rel), edited);

  const seen = await app.page.waitForFunction(
    async (id: number) => {
      const item = await window.nilkVault.dataApi.getProjectItem(id);
      return item.title === '회의 준비 (수정)' && window.nilkVault.dataChanged.includes('vault')
        ? { content: item.content, completed: item.completed }
        : null;
    },
    { timeout: 15_000, polling: 100 },
    made.itemId,
  );
  expect(await seen.jsonValue()).toEqual({ content: '- [x] 자료\n- [ ] 발표', completed: false });
});
