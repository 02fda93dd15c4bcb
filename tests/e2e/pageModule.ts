// Puts a module of the page into the running program's document, bundled from
// its source as the page build would, under a global name. Lets tests drive
// page modules that no screen uses yet, in the real web view and bridge.
import type { Page } from 'puppeteer-core';
import { build, type Rollup } from 'vite';
import { repoRoot } from './harness';

export async function loadPageModule(page: Page, entry: string, globalName: string): Promise<void> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root: repoRoot,
    build: {
      write: false,
      target: 'chrome102',
      minify: false,
      lib: { entry, formats: ['iife'], name: globalName, fileName: globalName },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result) as Rollup.RollupOutput;
  await page.evaluate(output.output[0].code);
}
