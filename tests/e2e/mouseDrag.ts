// A real drag with the system's mouse (xdotool on the program's display):
// the web engine's own drag and drop starts only from real input.
import { execFileSync } from 'node:child_process';
import type { ElementHandle, Page } from 'puppeteer-core';

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

/**
 * Presses on `from`, moves down in steps to `to` (found once `whileHeld` has
 * run, while the button is held), stays there for `holdMs` moving a pixel to
 * and fro as a hand does, and releases. Points are 40 px into the elements,
 * at half their height.
 */
export async function dragWithMouse(
  page: Page,
  display: string,
  from: ElementHandle<Element>,
  to: () => Promise<ElementHandle<Element>>,
  options: { holdMs?: number; whileHeld?: () => Promise<void> } = {},
): Promise<void> {
  const xdotool = (...args: string[]) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: 15_000 });
  const origin = await page.evaluate(() => ({ x: window.screenX, y: window.screenY + window.outerHeight - window.innerHeight }));
  const centre = async (element: ElementHandle<Element>) => {
    const box = (await element.boundingBox())!;
    return { x: Math.round(origin.x + box.x + 40), y: Math.round(origin.y + box.y + box.height / 2) };
  };
  const a = await centre(from);
  xdotool('mousemove', String(a.x), String(a.y));
  xdotool('mousedown', '1');
  try {
    // Half a row's worth of moves starts the drag.
    const start = { x: a.x, y: a.y + 12 };
    for (let step = 1; step <= 4; step++) {
      xdotool('mousemove', String(a.x), String(a.y + step * 3));
      await pause(30);
    }
    await options.whileHeld?.();
    const b = await centre(await to());
    for (let step = 1; step <= 8; step++) {
      xdotool('mousemove', String(a.x), String(Math.round(start.y + ((b.y - start.y) * step) / 8)));
      await pause(30);
    }
    for (let waited = 0; waited < (options.holdMs ?? 0); waited += 100) {
      xdotool('mousemove', String(b.x + ((waited / 100) % 2)), String(b.y));
      await pause(100);
    }
  } finally {
    xdotool('mouseup', '1');
  }
}
