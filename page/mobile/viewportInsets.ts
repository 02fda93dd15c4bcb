// Document-level style properties the mobile shell keeps up to date: the
// visual viewport's height (so the layout shrinks above an on-screen
// keyboard) and, on Android, fallback insets where the system reports none.
import { useEffect } from 'react';

const SAFE_TOP_FALLBACK = '28px';
const SAFE_BOTTOM_FALLBACK = '24px';
const RESIZE_SETTLE_MS = 300;

function setProperty(name: string, value: string | null): void {
  if (value === null) document.documentElement.style.removeProperty(name);
  else document.documentElement.style.setProperty(name, value);
}

/** The fallback properties for measured insets: absent where the system reports an inset. */
export function insetFallbacks(top: number, bottom: number): { top: string | null; bottom: string | null } {
  return { top: top === 0 ? SAFE_TOP_FALLBACK : null, bottom: bottom === 0 ? SAFE_BOTTOM_FALLBACK : null };
}

function measureInsets(): { top: number; bottom: number } {
  const probe = document.createElement('div');
  probe.style.cssText =
    'position:fixed;visibility:hidden;pointer-events:none;padding-top:env(safe-area-inset-top,0px);padding-bottom:env(safe-area-inset-bottom,0px)';
  document.body.append(probe);
  const style = getComputedStyle(probe);
  const insets = { top: parseFloat(style.paddingTop) || 0, bottom: parseFloat(style.paddingBottom) || 0 };
  probe.remove();
  return insets;
}

export function useViewportProperties(isAndroid: boolean): void {
  useEffect(() => {
    const viewport = window.visualViewport;
    const updateHeight = () => viewport && setProperty('--app-height', `${Math.round(viewport.height)}px`);
    updateHeight();
    viewport?.addEventListener('resize', updateHeight);

    let timer: ReturnType<typeof setTimeout> | undefined;
    const updateInsets = () => {
      const { top, bottom } = measureInsets();
      const fallbacks = insetFallbacks(top, bottom);
      setProperty('--zq-safe-top', fallbacks.top);
      setProperty('--zq-safe-bottom', fallbacks.bottom);
    };
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(updateInsets, RESIZE_SETTLE_MS);
    };
    if (isAndroid) {
      updateInsets();
      window.addEventListener('resize', onResize);
    }
    return () => {
      viewport?.removeEventListener('resize', updateHeight);
      window.removeEventListener('resize', onResize);
      clearTimeout(timer);
      for (const name of ['--app-height', '--zq-safe-top', '--zq-safe-bottom']) setProperty(name, null);
    };
  }, [isAndroid]);
}
