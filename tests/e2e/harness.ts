// Starts the real program under its own Xvfb display with a fresh home and
// remote debugging on a loopback port, connects puppeteer-core over CDP, and
// always stops what it started.
import { spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import puppeteer, { type Browser, type Page } from 'puppeteer-core';

export const repoRoot = resolve(import.meta.dirname, '../..');
export const programPath = join(repoRoot, 'build/nilk-note');

export interface LaunchOptions {
  /** A home folder to reuse (a restart); a fresh one when absent. */
  home?: string;
  env?: Record<string, string>;
  /** The executable to start (another build, or a copy of the program elsewhere); build/nilk-note when absent. */
  program?: string;
  /** The working directory it starts in (as a launcher or a terminal gives it); the test runner's when absent. */
  cwd?: string;
  /** The display's screen size, as Xvfb takes it ("1280x720"); 1920x1080 when absent. */
  screen?: string;
}

export interface RunningApp {
  page: Page;
  browser: Browser;
  home: string;
  /** The application data folder of the program. */
  dataDir: string;
  display: string;
  /** Everything the program wrote to stdout and stderr so far. */
  output(): string;
  /** URLs handed to the system opener (the fake xdg-open on PATH). */
  openedUrls(): string[];
  /** Resolves with the exit code once the program has ended. */
  exited: Promise<number | null>;
  /** Stops the program (and its display); keeps the home unless asked. */
  stop(options?: { removeHome?: boolean }): Promise<void>;
  /**
   * After the program restarted itself: waits for this process to end and
   * connects to the new one, which inherited the display, the home, the
   * output pipes and the debugging port.
   */
  afterRestart(): Promise<RunningApp>;
}

const IDENTIFIER = 'com.nubro.corvik-note';

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => resolvePort(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

async function startDisplay(screen = '1920x1080'): Promise<{ display: string; process: ChildProcess }> {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise<string>((resolveDisplay, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 10_000);
    xvfb.stdio[3]!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolveDisplay(`:${text.trim()}`);
      }
    });
    xvfb.once('exit', () => reject(new Error('Xvfb exited')));
  });
  return { display, process: xvfb };
}

function stopProcess(child: ChildProcess, exited: Promise<unknown>): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  child.kill('SIGTERM');
  const force = setTimeout(() => child.kill('SIGKILL'), 5_000);
  return exited.then(() => clearTimeout(force));
}

/** Fresh folder with a fake xdg-open that records what the program opens. */
export function makeHome(): string {
  const home = mkdtempSync(join(tmpdir(), 'nilk-e2e-'));
  for (const dir of ['data', 'config', 'cache', 'runtime', 'bin']) mkdirSync(join(home, dir), { recursive: true });
  chmodSync(join(home, 'runtime'), 0o700);
  const opener = join(home, 'bin/xdg-open');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(home, 'opened.txt')}"\n`);
  chmodSync(opener, 0o755);
  return home;
}

function programEnv(home: string, display: string, port: number, extra?: Record<string, string>): NodeJS.ProcessEnv {
  return {
    PATH: `${join(home, 'bin')}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    HOME: home,
    DISPLAY: display,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QT_LOGGING_RULES: 'qt.webenginecontext.debug=false',
    LANG: 'C.UTF-8',
    ...extra,
  };
}

/** The application data folder of the program under `home`. */
export function dataDirOf(home: string): string {
  return join(home, 'data', IDENTIFIER);
}

/**
 * Runs the program for a start that is expected to fail: answers its exit
 * code and output once it has ended by itself (or been stopped at `timeoutMs`).
 */
export async function runUntilExit(options: LaunchOptions & { timeoutMs?: number } = {}) {
  if (!existsSync(programPath)) throw new Error(`${programPath} is missing: build the program first`);
  const home = options.home ?? makeHome();
  const { display, process: xvfb } = await startDisplay();
  const xvfbExited = new Promise((done) => xvfb.once('exit', done));
  let output = '';
  const child = spawn(programPath, [], { env: programEnv(home, display, await freePort(), options.env), stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout!.on('data', (chunk) => (output += chunk));
  child.stderr!.on('data', (chunk) => (output += chunk));
  const exited = new Promise<number | null>((done) => child.once('exit', (code) => done(code)));
  const timer = setTimeout(() => child.kill('SIGKILL'), options.timeoutMs ?? 30_000);
  const code = await exited;
  clearTimeout(timer);
  await stopProcess(xvfb, xvfbExited);
  return { code, output, home };
}

/** A process of ours running under its own Xvfb display, with remote debugging on `port`. */
export interface DisplayedProcess {
  display: string;
  port: number;
  /** Everything the process wrote to stdout and stderr so far. */
  output(): string;
  exited: Promise<number | null>;
  /** When the process was started (epoch milliseconds), once its display was up. */
  startedAt: number;
  /** Stops the process, then its display. */
  stop(): Promise<void>;
}

/** Starts an executable of ours (the program, the page host) under a fresh Xvfb display, its home in `home`. */
export async function startOnDisplay(
  path: string,
  args: string[],
  home: string,
  env?: Record<string, string>,
  cwd?: string,
  screen?: string,
): Promise<DisplayedProcess> {
  const { display, process: xvfb } = await startDisplay(screen);
  const xvfbExited = new Promise((done) => xvfb.once('exit', done));
  const port = await freePort();
  let output = '';
  const startedAt = Date.now();
  const child = spawn(path, args, { env: programEnv(home, display, port, env), cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout!.on('data', (chunk) => (output += chunk));
  child.stderr!.on('data', (chunk) => (output += chunk));
  const exited = new Promise<number | null>((done) => child.once('exit', (code) => done(code)));
  return {
    display,
    port,
    output: () => output,
    exited,
    startedAt,
    stop: async () => {
      await stopProcess(child, exited);
      await stopProcess(xvfb, xvfbExited);
    },
  };
}

/** The program started at 1400 × 900 and past its loading view: the desktop frame ready for a test. */
export async function launchDesktopApp(options: LaunchOptions = {}): Promise<RunningApp> {
  const app = await launchApp(options);
  await app.page.setViewport({ width: 1400, height: 900 });
  await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  return app;
}

export async function launchApp(options: LaunchOptions = {}): Promise<RunningApp> {
  const path = options.program ?? programPath;
  if (!existsSync(path)) throw new Error(`${path} is missing: build the program first`);
  const home = options.home ?? makeHome();
  return attach(await startOnDisplay(path, [], home, options.env, options.cwd, options.screen), home, path);
}

async function attach(program: Omit<DisplayedProcess, 'startedAt'>, home: string, path: string): Promise<RunningApp> {
  const { display, port, output, exited } = program;

  const stop = async ({ removeHome = false } = {}) => {
    await browser?.disconnect().catch(() => undefined);
    await program.stop();
    if (removeHome) rmSync(home, { recursive: true, force: true });
  };

  let browser: Browser | undefined;
  try {
    browser = await connect(port, exited);
    const page = await appPage(browser);
    return {
      page,
      browser,
      home,
      dataDir: dataDirOf(home),
      display,
      output,
      openedUrls: () =>
        existsSync(join(home, 'opened.txt')) ? readFileSync(join(home, 'opened.txt'), 'utf8').split('\n').filter(Boolean) : [],
      exited,
      stop,
      afterRestart: async () => {
        await browser?.disconnect().catch(() => undefined);
        const code = await exited;
        if (code !== 0) throw new Error(`the program ended with ${code} instead of restarting\n${output()}`);
        const pid = await waitForProgram(port, path);
        const ended = processEnded(pid);
        const stopBoth = async () => {
          await stopPid(pid, ended);
          await program.stop();
        };
        return attach({ display, port, output, exited: ended, stop: stopBoth }, home, path);
      },
    };
  } catch (error) {
    await stop();
    throw new Error(`${(error as Error).message}\n--- program output ---\n${output()}`);
  }
}

/** The running process of the executable at `path` whose environment holds `variable` (NAME=value), found through /proc. */
function processWith(path: string, variable: string): number | undefined {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== path) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(variable)) return Number(entry);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return undefined;
}

/** The process of the program running under `home`, for a test that signals it (a kill -9). */
export function programPidOf(home: string, path = programPath): number {
  const pid = processWith(path, `HOME=${home}`);
  if (pid === undefined) throw new Error('the program is not running');
  return pid;
}

/** The process of the program at `path` that listens for debugging on `port`. */
async function waitForProgram(port: number, path: string): Promise<number> {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    const pid = processWith(path, `QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:${port}`);
    if (pid !== undefined) return pid;
    await new Promise((wait) => setTimeout(wait, 100));
  }
  throw new Error('the program did not start again');
}

/** Resolves once the process is gone; it is not our child, so /proc tells. */
function processEnded(pid: number): Promise<number | null> {
  return new Promise((done) => {
    const timer = setInterval(() => {
      if (!existsSync(`/proc/${pid}`)) {
        clearInterval(timer);
        done(0);
      }
    }, 100);
  });
}

function stopPid(pid: number, ended: Promise<unknown>): Promise<void> {
  if (!existsSync(`/proc/${pid}`)) return Promise.resolve();
  process.kill(pid, 'SIGTERM');
  const force = setTimeout(() => existsSync(`/proc/${pid}`) && process.kill(pid, 'SIGKILL'), 5_000);
  return ended.then(() => clearTimeout(force));
}

/** Connects puppeteer to the web engine's remote debugging port once it listens. */
export async function connect(port: number, exited: Promise<number | null>): Promise<Browser> {
  const deadline = Date.now() + 30_000;
  let ended = false;
  exited.then(() => (ended = true));
  while (Date.now() < deadline && !ended) {
    try {
      const response = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (response.ok) return await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
    } catch {
      // not listening yet
    }
    await new Promise((wait) => setTimeout(wait, 100));
  }
  throw new Error(ended ? 'the program exited during start-up' : 'remote debugging did not come up');
}

async function appPage(browser: Browser): Promise<Page> {
  const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().startsWith('app://localhost/'), {
    timeout: 30_000,
  });
  const page = (await target.page())!;
  await page.waitForFunction(() => document.readyState === 'complete', { timeout: 30_000 });
  return page;
}

/** Calls a command in the page and answers {ok, value} or {ok: false, error}. */
export function invokeInPage(page: Page, command: string, args?: unknown) {
  return page.evaluate(
    async (cmd, a) => {
      try {
        const value = await window.__NILK__!.invoke(cmd, a);
        return { ok: true as const, value, isArrayBuffer: value instanceof ArrayBuffer };
      } catch (error) {
        return { ok: false as const, error, errorType: typeof error };
      }
    },
    command,
    args as never,
  );
}
