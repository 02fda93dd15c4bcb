// The main script holds what the first screen needs and no more: every start
// parses and compiles all of it (the page's scheme gets no code cache). This
// builds the page and checks that the code loaded on first use stayed out.
import { build, type Rolldown } from 'vite';
import { expect, test } from 'vitest';

const LOADED_LATER = [
  'node_modules/yaml/',
  'page/vault/export.ts',
  'page/vault/frontMatter.ts',
  'page/vault/runImport.ts',
  'page/vault/reconcile.ts',
  'page/vault/folderSummary.ts',
  'page/sync/runSync.ts',
  'page/data/searchItems.ts',
  'page/ai/embeddings.ts',
  'page/ai/prompts.ts',
  'page/ai/webSearch.ts',
  'page/ai/substringIndex.ts',
  'page/ai/chatClient.ts',
  'page/feedback/FeedbackDialog.tsx',
];

test('the main script leaves out the vault export and import, sync, the AI calls and the YAML library', async () => {
  const built = (await build({ configFile: 'vite.config.ts', logLevel: 'silent', build: { write: false } })) as Rolldown.RolldownOutput;
  const chunks = built.output.filter((file): file is Rolldown.OutputChunk => file.type === 'chunk');
  const main = chunks.find((chunk) => chunk.isEntry)!;
  const modules = main.moduleIds.map((id) => id.replaceAll('\\', '/'));
  expect(modules.some((id) => id.endsWith('page/main.tsx'))).toBe(true);
  expect(LOADED_LATER.filter((later) => modules.some((id) => id.includes(later)))).toEqual([]);
  // Each of them is still built, as a script of its own.
  const later = chunks.filter((chunk) => !chunk.isEntry).flatMap((chunk) => chunk.moduleIds.map((id) => id.replaceAll('\\', '/')));
  expect(LOADED_LATER.filter((module) => !later.some((id) => id.includes(module)))).toEqual([]);
}, 120_000);
