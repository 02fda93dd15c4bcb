// Runs a flush at most once per frame however often it is asked for: a
// streamed answer arrives in many small pieces, and showing each on its own
// would render (and store) the growing answer once per piece.

export interface FrameBatch {
  /** Asks for a flush in the next frame; asking again before then adds nothing. */
  request(): void;
  /** Flushes now when a flush was asked for and has not run. */
  flush(): void;
}

/** Calls `run` in the next frame; answers a function that cancels it. */
function nextFrame(run: () => void): () => void {
  if (typeof requestAnimationFrame === 'function') {
    const frame = requestAnimationFrame(run);
    return () => cancelAnimationFrame(frame);
  }
  // Outside a page (Node tests) a frame is a timer of about the same length.
  const timer = setTimeout(run, 16);
  return () => clearTimeout(timer);
}

export function frameBatch(run: () => void): FrameBatch {
  let cancel: (() => void) | null = null;
  const flush = () => {
    if (!cancel) return;
    cancel();
    cancel = null;
    run();
  };
  return {
    request() {
      cancel ??= nextFrame(flush);
    },
    flush,
  };
}
