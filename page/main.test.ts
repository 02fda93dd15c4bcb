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

const moduleIds = (chunk: Rolldown.OutputChunk) => chunk.moduleIds.map((id) => id.replaceAll('\\', '/'));

let chunks: Promise<Rolldown.OutputChunk[]> | undefined;
function builtChunks(): Promise<Rolldown.OutputChunk[]> {
  chunks ??= build({ configFile: 'vite.config.ts', logLevel: 'silent', build: { write: false } }).then((built) =>
    (built as Rolldown.RolldownOutput).output.filter((file): file is Rolldown.OutputChunk => file.type === 'chunk'),
  );
  return chunks;
}

test('the main script leaves out the vault export and import, sync, the AI calls and the YAML library', async () => {
  const chunks = await builtChunks();
  const main = chunks.find((chunk) => chunk.isEntry)!;
  const modules = moduleIds(main);
  expect(modules.some((id) => id.endsWith('page/main.tsx'))).toBe(true);
  expect(LOADED_LATER.filter((later) => modules.some((id) => id.includes(later)))).toEqual([]);
  // Each of them is still built, as a script of its own.
  const later = chunks.filter((chunk) => !chunk.isEntry).flatMap(moduleIds);
  expect(LOADED_LATER.filter((module) => !later.some((id) => id.includes(module)))).toEqual([]);
}, 120_000);

// The board is fetched at the first idle moment of every start; the code
// editor, most of its code, only once a board is shown.
test('the board script leaves out the card editor and the code editor, built as a script of their own', async () => {
  const chunks = await builtChunks();
  const holding = (module: string) => chunks.filter((chunk) => moduleIds(chunk).some((id) => id.includes(module)));
  const [board] = holding('page/shell/FolderBoard.tsx');
  expect(moduleIds(board!).filter((id) => id.includes('node_modules/@codemirror/') || id.endsWith('page/board/CardEditor.tsx'))).toEqual([]);
  expect(holding('page/board/CardEditor.tsx')).toHaveLength(1);
  expect(holding('node_modules/@codemirror/view/')).toHaveLength(1);
}, 120_000);
