// Work timed by the window's frames. Waiting for the database or the shell
// leaves the window idle before anything is drawn, so a bare idle callback
// can run ahead of the very frame it should follow; and a scrolled or resized
// area is measured once a frame, however many events it sends.

/** Runs `work` at the first idle moment after the next frame (at most `timeoutMs` after that frame); answers a cancel. */
export function whenIdleAfterFrame(work: () => void, timeoutMs: number): () => void {
  let idle = 0;
  const frame = requestAnimationFrame(() => {
    idle = requestIdleCallback(work, { timeout: timeoutMs });
  });
  return () => {
    cancelAnimationFrame(frame);
    cancelIdleCallback(idle);
  };
}

/** Calls `measure` in the next frame, and in the frame after each scroll or resize of `element`; answers a stop. */
export function measureEachFrame(element: HTMLElement, measure: () => void): () => void {
  let frame = 0;
  const later = () => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(measure);
  };
  later();
  element.addEventListener('scroll', later, { passive: true });
  const observer = new ResizeObserver(later);
  observer.observe(element);
  return () => {
    cancelAnimationFrame(frame);
    element.removeEventListener('scroll', later);
    observer.disconnect();
  };
}

// One channel for every task asked for: making one each time cost a batch of 1,000 files tens of milliseconds.
let tasks: { port: MessagePort; waiting: (() => void)[] } | undefined;

/**
 * Resolves in a task of its own, so that the work after it does not lengthen
 * the task that is running. A message, not a timer: timers set from timers
 * wait at least 4 ms each.
 */
export function nextTask(): Promise<void> {
  if (!tasks) {
    const channel = new MessageChannel();
    const waiting: (() => void)[] = [];
    channel.port1.onmessage = () => waiting.shift()?.();
    // In Node, where the tests run, an open port would keep the process alive.
    (channel.port1 as MessagePort & { unref?: () => void }).unref?.();
    tasks = { port: channel.port2, waiting };
  }
  const { port, waiting } = tasks;
  return new Promise((resolve) => {
    waiting.push(resolve);
    port.postMessage(null);
  });
}
