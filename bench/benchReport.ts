// Shared by the benchmarks that drive the program: their printed table
// (measure | floor | program | ratio) and the longest frame of the page while
// something runs.
import type { Page } from 'puppeteer-core';

declare global {
  interface Window {
    __frames: { times: number[]; recording: boolean };
  }
}

// Times under 10 ms keep a tenth, where a whole millisecond would hide the ratio.
const ms = (value: number) => `${value.toFixed(value < 10 ? 1 : 0)} ms`;

/** The value at quantile `q` (0 to 1) of `values`. */
export function percentile(values: readonly number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
}

/** The rows of one benchmark's table; `print` (in afterAll) writes it out. */
export function benchTable() {
  const rows: string[][] = [];
  return {
    record(measure: string, floorMs: number, programMs: number, note = '') {
      rows.push([measure, ms(floorMs), `${ms(programMs)}${note ? ` (${note})` : ''}`, `${(programMs / floorMs).toFixed(1)}×`]);
    },
    /** A row that is not one time against another, its cells as they are. */
    recordCells(measure: string, floor: string, program: string) {
      rows.push([measure, floor, program, '']);
    },
    print() {
      const head = ['measure', 'floor', 'program', 'ratio'];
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
