// A second floor of the start: the bare web view drawing the same frame and
// sidebar as the static floor, but with React (the program's own version, in
// its production build), from one classic script. What React alone costs a
// start whose scripts get no compiled-code cache.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { build } from 'vite';
import { repoRoot } from '../../tests/e2e/harness';

/** The frame both floors draw: a header, a sidebar of five folders and the main area's loading line. */
export const FLOOR_FOLDERS = ['일', '이', '삼', '사', '오'].map((name) => `폴더 ${name}`);

const ENTRY = `
import { createElement as h } from 'react';
import { createRoot } from 'react-dom/client';
const folders = ${JSON.stringify(FLOOR_FOLDERS)};
createRoot(document.getElementById('root')).render(
  h('div', null,
    h('header', { style: { height: 48, borderBottom: '1px solid #ddd' } }, '닐크노트'),
    h('aside', { style: { position: 'absolute', top: 49, bottom: 0, width: 240, borderRight: '1px solid #ddd' } },
      folders.map((name) => h('div', { key: name, style: { padding: '6px 12px' } }, name))),
    h('main', { style: { marginLeft: 241 } }, '불러오는 중...')));
`;

/** Writes index.html and its script into `dir`, made if missing; answers the page's path. */
export async function writeReactFloor(dir: string): Promise<string> {
  mkdirSync(dir, { recursive: true });
  const entry = join(dir, 'floor-entry.js');
  writeFileSync(entry, ENTRY);
  await build({
    configFile: false,
    logLevel: 'silent',
    root: dir,
    resolve: { alias: { react: join(repoRoot, 'node_modules/react'), 'react-dom': join(repoRoot, 'node_modules/react-dom') } },
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      outDir: dir,
      emptyOutDir: false,
      target: 'chrome102',
      rollupOptions: { input: entry, output: { format: 'iife', entryFileNames: 'floor.js' } },
    },
  });
  const page = join(dir, 'index.html');
  writeFileSync(
    page,
    `<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>Nilk</title></head><body style="margin:0;font-family:sans-serif"><div id="root"></div><script src="floor.js"></script></body></html>`,
  );
  return page;
}
