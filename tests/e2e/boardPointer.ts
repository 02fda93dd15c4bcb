// Pointer helpers shared by the board's end-to-end tests: canvas points on
// screen, cards' grips and drawn places, and drags with the mouse.
import type { Page } from 'puppeteer-core';

export interface ScreenPoint {
  x: number;
  y: number;
}

/** Where a canvas point is on screen at the current zoom and scroll. */
export function screenPoint(page: Page, x: number, y: number): Promise<ScreenPoint> {
  return page.$eval(
    '.board-canvas',
    (canvas, point) => {
      const rect = canvas.getBoundingClientRect();
      const zoom = rect.width / 3000;
      return { x: rect.left + point.x * zoom, y: rect.top + point.y * zoom };
    },
    { x, y },
  );
}

/** A point inside a card's title row, clear of its buttons. */
export async function grip(page: Page, id: number): Promise<ScreenPoint> {
  const box = (await (await page.waitForSelector(`.board-card[data-card-id="${id}"]`))!.boundingBox())!;
  return { x: box.x + 40, y: box.y + 12 };
}

/** The card's position on the canvas as drawn. */
export function drawnPosition(page: Page, id: number): Promise<ScreenPoint> {
  return page.$eval(`.board-card[data-card-id="${id}"]`, (el) => {
    const style = (el as HTMLElement).style;
    return { x: parseFloat(style.left), y: parseFloat(style.top) };
  });
}

/** Presses at `from`, moves to `to` in steps and releases; with Shift held when asked. */
export async function drag(page: Page, from: ScreenPoint, to: ScreenPoint, options: { shift?: boolean; steps?: number } = {}) {
  if (options.shift) await page.keyboard.down('Shift');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: options.steps ?? 8 });
  await page.mouse.up();
  if (options.shift) await page.keyboard.up('Shift');
}
