// A probe that the benchmarks put into the pages they measure:
// `window.nilkFrameDrawn()` answers once the next frame has been drawn. The
// task that an animation frame posts runs right after that frame's style,
// layout and paint, so what the document held before the call is on screen.
import type { Page } from 'puppeteer-core';

declare global {
  interface Window {
    nilkFrameDrawn(): Promise<void>;
  }
}

function install() {
  window.nilkFrameDrawn = () =>
    new Promise<void>((resolve) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      }),
    );
}

/** Puts the probe into the page now and into every document it loads later. */
export async function installFrameProbe(page: Page): Promise<void> {
  await page.evaluateOnNewDocument(install);
  await page.evaluate(install);
}
