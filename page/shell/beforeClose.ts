// Saving before the window closes: the shell asks the page once when the
// window closes or the program quits, waits until the document is marked
// saved (a few seconds at most), and only then lets the window go. Whatever
// holds unsaved input registers a task here.

export type BeforeCloseTask = () => Promise<unknown>;

const tasks = new Set<BeforeCloseTask>();

/** Runs `task` when the window is about to close; answers the function that removes it. */
export function onBeforeClose(task: BeforeCloseTask): () => void {
  tasks.add(task);
  return () => void tasks.delete(task);
}

/** Marks the document as able to save on request and answers the shell's request (the event "nilk-before-close"). */
export function listenForWindowClose(root: HTMLElement = document.documentElement, target: EventTarget = window): void {
  root.dataset.beforeClose = 'listening';
  target.addEventListener('nilk-before-close', () => {
    // Closing leaves the focused field: a field that takes its value on leaving takes it now.
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    void Promise.allSettled([...tasks].map((task) => task())).then(() => {
      root.dataset.beforeClose = 'saved';
    });
  });
}
