// The first screen of the window: the background work of the start waits
// until the layout has drawn its folder list, so that neither the sidebar's
// first query nor its first frame queues behind the vault chain's database
// calls and the handling of their answers.

/** The element-timing name of the folder names in the sidebar: when the first was painted is the start's end, seen from outside. */
export const FOLDER_NAME_TIMING = 'folder-name';

/** How long the start waits for a first screen that never reports, e.g. a layout that failed to draw. */
const LONGEST_WAIT_MS = 3000;

let shown = false;
let reportDrawn: () => void = () => undefined;
const drawn = new Promise<void>((resolve) => (reportDrawn = resolve));

/**
 * Called by the layout once its folder list (or its failure) is in the
 * document, and again at each later load, which changes nothing. The frame
 * that shows it is painted in the rendering step that runs the animation
 * callbacks; the task queued from there runs once that frame is painted, and
 * only then do the waiters go on. A hidden window paints no frames, so a
 * timer goes on without one.
 */
export function firstScreenShown(): void {
  if (shown) return;
  shown = true;
  requestAnimationFrame(() => setTimeout(reportDrawn, 0));
  setTimeout(reportDrawn, 500);
}

/** Resolves once the first screen has been drawn, or after the longest wait. */
export function firstScreenDrawn(): Promise<void> {
  return Promise.race([drawn, new Promise<void>((resolve) => setTimeout(resolve, LONGEST_WAIT_MS))]);
}
