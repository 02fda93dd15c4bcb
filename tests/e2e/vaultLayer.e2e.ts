// The vault layer in the real program: a change made through the data API
// appears as a file in the vault folder, and an item's markdown edited on
// disk while the program runs reaches the database through the watcher, the
// importer and "data-changed".
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchApp, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';

type VaultLayer = typeof import('./vaultLayerEntry');
declare global {
  interface Window {
    nilkVault: VaultLayer;
  }
}

let app: RunningApp;

beforeAll(async () => {
  app = await launchApp();
  await loadPageModule(app.page, 'tests/e2e/vaultLayerEntry.ts', 'nilkVault');
  await app.page.evaluate(async () => {
    await window.nilkVault.recordDataChanged();
    await window.nilkVault.reconcileVault();
    await window.nilkVault.startVaultWatcher();
  });
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

const vaultFile = (rel: string) => join(app.dataDir, 'vault', rel);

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

  // The page takes what is reported at its own write's path for 3 s as that write; a person edits later.
  await app.page.waitForFunction((path: string) => !window.nilkVault.isSelfWrite(path), { polling: 100 }, rel);
  // Another editor changes the title and body, and stamps the file later than the row.
  const edited = text
    .replace('title: 회의 준비', 'title: 회의 준비 (수정)')
    .replace(/^updated: .+$/m, 'updated: "2099-01-01T09:00:00.000+09:00"')
    .replace('- [ ] 자료', '- [x] 자료\n- [ ] 발표');
  writeFileSync(vaultFile(rel), edited);

  const seen = await app.page.waitForFunction(
    async (id: number) => {
      const item = await window.nilkVault.dataApi.getProjectItem(id);
      return item.title === '회의 준비 (수정)' && window.nilkVault.dataChanged.length > 0
        ? { content: item.content, events: window.nilkVault.dataChanged }
        : null;
    },
    { timeout: 15_000, polling: 100 },
    made.itemId,
  );
  expect(await seen.jsonValue()).toEqual({ content: '- [x] 자료\n- [ ] 발표', events: ['vault'] });
});
