// Shared by the benchmarks that drive the program: their printed table
// (measure | floor | program | ratio), the longest frame of the page and
// the longest wait of a native call while something runs, and what the
// page's script heap holds.
import type { Page } from 'puppeteer-core';

declare global {
  interface Window {
    __frames: { times: number[]; recording: boolean };
    __calls: { running: boolean; longest: number[]; done: Promise<void> };
  }
}

// Times under 10 ms keep a tenth, where a whole millisecond would hide the ratio.
const ms = (value: number) => `${value.toFixed(value < 10 ? 1 : 0)} ms`;

/** The value at quantile `q` (0 to 1) of `values`. */
export function percentile(values: readonly number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
}

/** The rows of one benchmark's table; `print` (in afterAll) writes it out. `floorHeader` names what the program is set against. */
export function benchTable(floorHeader = 'floor') {
  const rows: string[][] = [];
  return {
    record(measure: string, floorMs: number, programMs: number, note = '') {
      rows.push([measure, ms(floorMs), `${ms(programMs)}${note ? ` (${note})` : ''}`, `${(programMs / floorMs).toFixed(1)}×`]);
    },
    /** A row whose cells are formatted by the benchmark, as they are. */
    recordCells(measure: string, floor: string, program: string, ratio = '') {
      rows.push([measure, floor, program, ratio]);
    },
    print() {
      const head = ['measure', floorHeader, 'program', 'ratio'];
      const widths = head.map((_, c) => Math.max(...[head, ...rows].map((r) => r[c]!.length)));
      const line = (r: string[]) => `| ${r.map((cell, c) => cell.padEnd(widths[c]!)).join(' | ')} |`;
      console.log(['', line(head), line(widths.map((w) => '-'.repeat(w))), ...rows.map(line)].join('\n'));
    },
  };
}

/** Records frame times in the page until the returned function is called; that answers the gaps between frames. */
export async function recordFrameGaps(page: Page): Promise<() => Promise<number[]>> {
  await page.evaluate(() => {
    window.__frames = { times: [], recording: true };
    const tick = (time: number) => {
      window.__frames.times.push(time);
      if (window.__frames.recording) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return () =>
    page.evaluate(() => {
      const { times } = window.__frames;
      window.__frames.recording = false;
      return times.slice(1).map((t, i) => t - times[i]!);
    });
}

/** As `recordFrameGaps`, answering the longest gap. */
export async function recordFrames(page: Page): Promise<() => Promise<number>> {
  const stop = await recordFrameGaps(page);
  return async () => Math.max(0, ...(await stop()));
}

/** One native command and its arguments, as the page sends it. */
export interface NativeCall {
  command: string;
  args?: Record<string, unknown>;
}

/**
 * Calls the quick native command `command` (with `args`) over and over in the
 * page, as the window's own calls would, until the returned function is
 * called; that answers the longest wait of one call.
 */
export async function recordLongestCall(page: Page, command: string, args?: Record<string, unknown>): Promise<() => Promise<number>> {
  const stop = await recordLongestCalls(page, [{ command, args }]);
  return async () => (await stop())[0]!;
}

/** As `recordLongestCall` for several calls made one after the other in turn; answers each one's longest wait. */
export async function recordLongestCalls(page: Page, list: readonly NativeCall[]): Promise<() => Promise<number[]>> {
  await page.evaluate((list: readonly NativeCall[]) => {
    const calls: Window['__calls'] = { running: true, longest: list.map(() => 0), done: Promise.resolve() };
    calls.done = (async () => {
      while (calls.running) {
        for (const [at, { command, args }] of list.entries()) {
          const sent = performance.now();
          await window.__NILK__!.invoke(command, args ?? undefined);
          calls.longest[at] = Math.max(calls.longest[at]!, performance.now() - sent);
        }
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    })();
    window.__calls = calls;
  }, list as never);
  return () =>
    page.evaluate(async () => {
      window.__calls.running = false;
      await window.__calls.done;
      return window.__calls.longest;
    });
}

/**
 * Megabytes of the page's script heap in use once every object that nothing
 * holds any more is collected: what the page retains.
 */
export async function retainedHeapMb(page: Page): Promise<number> {
  const session = await page.createCDPSession();
  try {
    // A second pass collects what the first one's finalizers let go.
    for (let pass = 0; pass < 2; pass++) await session.send('HeapProfiler.collectGarbage');
    const { usedSize } = await session.send('Runtime.getHeapUsage');
    return usedSize / (1024 * 1024);
  } finally {
    await session.detach();
  }
}
