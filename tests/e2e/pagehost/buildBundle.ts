// Vitest global set-up of the end-to-end suite: builds the page host's bundle
// once before any test file runs.
import { build } from 'vite';

export default async function setup(): Promise<void> {
  await build({ configFile: new URL('./vite.config.ts', import.meta.url).pathname });
}
