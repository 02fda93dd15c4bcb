// A screenshot of the running page decoded inside the page itself, so that
// page functions can read its pixels without carrying them over the wire.
import type { Page } from 'puppeteer-core';

declare global {
  interface Window {
    /** The last screenshot put into the page: RGBA rows, `width` pixels each. */
    nilkShot?: { data: Uint8ClampedArray; width: number; height: number };
  }
}

/** Takes a screenshot (of `element`, else of the page) and leaves its pixels in `window.nilkShot`. */
export async function shotIntoPage(page: Page, element?: string): Promise<void> {
  const target = element ? await page.$(element) : page;
  if (!target) throw new Error(`nothing matches ${element}`);
  const png = (await target.screenshot({ encoding: 'base64' })) as string;
  await page.evaluate(async (base64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d')!;
    context.drawImage(image, 0, 0);
    const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
    window.nilkShot = { data, width, height };
  }, png);
}
