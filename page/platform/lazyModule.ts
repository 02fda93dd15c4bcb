// Code that the first screen does not need is loaded on its first use, as a
// script of its own. The scripts are built into the program, so a failed load
// is a programming error: it is logged once, and every caller's promise rejects.

/** For a caller that starts a load and waits for nothing: the loader has logged its failure. */
export const loggedByLoader = (): void => undefined;

/** Answers a loader that imports the module once and hands every caller the same promise. */
export function lazyModule<T>(name: string, load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | undefined;
  return () =>
    (loading ??= load().catch((error: unknown) => {
      console.error(`[page] 스크립트를 읽지 못했습니다 (${name}):`, error);
      throw error;
    }));
}
