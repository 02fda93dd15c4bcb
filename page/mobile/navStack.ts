// The mobile layout's stack of screens. Every push adds a browser history
// entry, so the platform's back button pops one screen; tabs replace the root
// without touching the history.
import { useCallback, useEffect, useRef, useState } from 'react';

export type ScreenDescriptor =
  | { name: 'home' }
  | { name: 'folders' }
  | { name: 'notes'; projectId: number }
  | { name: 'note'; projectId: number; itemId: number; fresh?: boolean }
  | { name: 'search' }
  | { name: 'chat' }
  | { name: 'settings' }
  | { name: 'settings-section'; section: MobileSettingsSectionName };

export type MobileSettingsSectionName = 'ai' | 'search' | 'format' | 'sync';

export interface NavStack {
  stack: ScreenDescriptor[];
  top: ScreenDescriptor;
  push(screen: ScreenDescriptor): void;
  pop(): void;
  replaceRoot(screen: ScreenDescriptor): void;
}

export function useNavStack(initial: ScreenDescriptor): NavStack {
  const [stack, setStack] = useState<ScreenDescriptor[]>([initial]);
  // The popstate listener and pop need the depth without waiting for a render.
  const depth = useRef(1);
  depth.current = stack.length;

  useEffect(() => {
    const onPopState = () => {
      if (depth.current <= 1) return;
      depth.current -= 1;
      setStack((current) => (current.length > 1 ? current.slice(0, -1) : current));
    };
    window.addEventListener('popstate', onPopState);
    return () => window.removeEventListener('popstate', onPopState);
  }, []);

  const push = useCallback((screen: ScreenDescriptor) => {
    window.history.pushState({ zqDepth: depth.current }, '');
    depth.current += 1;
    setStack((current) => [...current, screen]);
  }, []);

  const pop = useCallback(() => {
    if (depth.current > 1) window.history.back();
  }, []);

  const replaceRoot = useCallback((screen: ScreenDescriptor) => {
    depth.current = 1;
    setStack([screen]);
  }, []);

  return { stack, top: stack[stack.length - 1]!, push, pop, replaceRoot };
}
