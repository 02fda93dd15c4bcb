// A component whose script loads on first use (or earlier, when preloaded):
// the component is rendered once its module is here. No lazy component with
// a fallback: React holds a revealed fallback for 300 ms, so a component
// suspended for a few frames would show that much later.
import { useEffect, useState } from 'react';
import { loggedByLoader, lazyModule } from './lazyModule';

/** A module loaded once, whose value is known synchronously once it has arrived. */
export interface LazyScript<T> {
  load(): Promise<T>;
  /** Starts the load ahead of its first use. */
  preload(): void;
  loaded(): T | null;
}

export function lazyScript<T>(name: string, load: () => Promise<T>): LazyScript<T> {
  let module: T | null = null;
  const loadOnce = lazyModule(name, () => load().then((arrived) => (module = arrived)));
  return { load: loadOnce, preload: () => void loadOnce().catch(loggedByLoader), loaded: () => module };
}

/** The module while `wanted`: null until it has arrived, its load started by the first render that wants it. */
export function useLazyModule<T extends object>(script: LazyScript<T>, wanted: boolean, onError: (error: unknown) => void): T | null {
  const [fetched, setFetched] = useState(script.loaded);
  const module = fetched ?? script.loaded();
  useEffect(() => {
    if (!wanted || module) return;
    let live = true;
    script.load().then((loaded) => live && setFetched(loaded), onError);
    return () => {
      live = false;
    };
  }, [script, wanted, module, onError]);
  return module;
}
