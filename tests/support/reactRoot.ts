// A React root in a fresh container for each jsdom test, unmounted after it.
// Updates inside act() are flushed before the test looks at the document.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach } from 'vitest';

export interface TestRoot {
  readonly root: Root;
  readonly container: HTMLElement;
  /** Unmounts what is shown and starts a new root in the same container. */
  renew(): void;
}

export function useReactRoot(): TestRoot {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  let root: Root | undefined;
  let container: HTMLElement | undefined;
  let mounted = false;
  const unmount = () => {
    if (mounted) act(() => root!.unmount());
    mounted = false;
  };
  beforeEach(() => {
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    mounted = true;
  });
  afterEach(() => {
    unmount();
    container?.remove();
  });
  return {
    get root() {
      return root!;
    },
    get container() {
      return container!;
    },
    renew() {
      unmount();
      root = createRoot(container!);
      mounted = true;
    },
  };
}
