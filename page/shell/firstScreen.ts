// The first screen of the window: the background work of the start waits
// until the layout has drawn its folder list, so that neither the sidebar's
// first query nor its first frame queues behind the vault chain's database
// calls and the handling of their answers.

/** The user-timing mark of the frame that first shows the folder list. */
export const FIRST_SCREEN_MARK = 'nilk:first-screen';

/** How long the start waits for a first screen that never reports, e.g. a layout that failed to draw. */
const LONGEST_WAIT_MS = 3000;

let shown = false;
let reportDrawn: () => void = () => undefined;
const drawn = new Promise<void>((resolve) => (reportDrawn = resolve));

/**
 * Called by the layout once its folder list (or its failure) is on screen,
 * and again at each later load, which changes nothing; the frame that shows
 * it is painted before the waiters go on. A hidden
 * window paints no frames, so a timer goes on without one.
 */
export function firstScreenShown(): void {
  if (shown) return;
  shown = true;
  requestAnimationFrame(() => {
    // For a look from outside: how long the start took to the drawn folder list.
    performance.mark(FIRST_SCREEN_MARK);
    setTimeout(reportDrawn, 0);
  });
  setTimeout(reportDrawn, 500);
}

/** Resolves once the first screen has been drawn, or after the longest wait. */
export function firstScreenDrawn(): Promise<void> {
  return Promise.race([drawn, new Promise<void>((resolve) => setTimeout(resolve, LONGEST_WAIT_MS))]);
}
