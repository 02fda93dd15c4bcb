// Starts the page host (a test-only window on the page host's bundle, see
// pagehost/) under its own Xvfb display, connects puppeteer-core over CDP and
// always stops what it started. Tests mount page components by name in the
// real web engine, with the shell's bridge faked inside the page.
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'puppeteer-core';
import { connect, makeHome, repoRoot, startOnDisplay } from './harness';
import type { BridgeCall, BridgeOutcome, RecordedEvent } from './pagehost/api';
import { pageHostBundleDir } from './pagehost/bundleDir';

export const pageHostPath = join(repoRoot, 'build/nilk-pagehost');

export interface PageHostOptions {
  /** A folder whose files the asset scheme serves. */
  assetDir?: string;
}

export interface RunningPageHost {
  page: Page;
  browser: Browser;
  output(): string;
  /** Mounts a fixture by name (tests/e2e/pagehost/fixtures); again with new props updates it. */
  mount(fixture: string, props?: Record<string, unknown>): Promise<void>;
  unmount(): Promise<void>;
  /** Runs a page function by name (the fixtures' actions). */
  run(action: string, ...args: unknown[]): Promise<unknown>;
  /** Sets how the fake shell answers a command. */
  answer(command: string, outcome: BridgeOutcome): Promise<void>;
  /** What the mounted components reported, optionally only events of one name. */
  events(name?: string): Promise<RecordedEvent[]>;
  /** Calls the page made into the fake shell, optionally only of one command. */
  calls(command?: string): Promise<BridgeCall[]>;
  stop(): Promise<void>;
}

export async function launchPageHost(options: PageHostOptions = {}): Promise<RunningPageHost> {
  for (const needed of [pageHostPath, join(pageHostBundleDir, 'index.html')]) {
    if (!existsSync(needed)) throw new Error(`${needed} is missing: build the program and the page host bundle first`);
  }
  const home = makeHome();
  const args = [pageHostBundleDir, ...(options.assetDir ? ['--asset-dir', options.assetDir] : [])];
  const pageHost = await startOnDisplay(pageHostPath, args, home);

  let browser: Browser | undefined;
  const stop = async () => {
    await browser?.disconnect().catch(() => undefined);
    await pageHost.stop();
    rmSync(home, { recursive: true, force: true });
  };

  try {
    browser = await connect(pageHost.port, pageHost.exited);
    const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().startsWith('app://localhost/'), {
      timeout: 30_000,
    });
    const page = (await target.page())!;
    await page.waitForFunction(() => window.__pagehost !== undefined, { timeout: 30_000 });
    return {
      page,
      browser,
      output: pageHost.output,
      mount: (fixture, props = {}) => page.evaluate((f, p) => window.__pagehost!.mount(f, p), fixture, props),
      unmount: () => page.evaluate(() => window.__pagehost!.unmount()),
      run: (action, ...rest) => page.evaluate((a, r) => window.__pagehost!.run(a, ...r), action, rest),
      answer: (command, outcome) => page.evaluate((c, o) => window.__pagehost!.answer(c, o), command, outcome),
      events: (name) =>
        page.evaluate((n) => window.__pagehost!.events.filter((e) => n === undefined || e.name === n), name),
      calls: (command) =>
        page.evaluate((c) => window.__pagehost!.calls.filter((call) => c === undefined || call.command === c), command),
      stop,
    };
  } catch (error) {
    await stop();
    throw new Error(`${(error as Error).message}\n--- page host output ---\n${pageHost.output()}`);
  }
}
