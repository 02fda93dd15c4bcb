// Shared by the benchmarks that drive the program: their printed table
// (measure | floor | program | ratio) and the longest frame of the page while
// something runs.
import type { Page } from 'puppeteer-core';

declare global {
  interface Window {
    __frames: { times: number[]; recording: boolean };
  }
}

/** The rows of one benchmark's table; `print` (in afterAll) writes it out. */
export function benchTable() {
  const rows: string[][] = [];
  return {
    record(measure: string, floorMs: number, programMs: number, note = '') {
      rows.push([measure, `${floorMs.toFixed(0)} ms`, `${programMs.toFixed(0)} ms${note ? ` (${note})` : ''}`, `${(programMs / floorMs).toFixed(1)}×`]);
    },
    print() {
      const head = ['measure', 'floor', 'program', 'ratio'];
      const widths = head.map((_, c) => Math.max(...[head, ...rows].map((r) => r[c]!.length)));
      const line = (r: string[]) => `| ${r.map((cell, c) => cell.padEnd(widths[c]!)).join(' | ')} |`;
      console.log(['', line(head), line(widths.map((w) => '-'.repeat(w))), ...rows.map(line)].join('\n'));
    },
  };
}

/** Records frame times in the page until the returned function is called; that answers the longest gap between two frames. */
export async function recordFrames(page: Page): Promise<() => Promise<number>> {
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
      return Math.max(0, ...times.slice(1).map((t, i) => t - times[i]!));
    });
}
