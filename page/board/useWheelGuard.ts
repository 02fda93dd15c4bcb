// Keeps the wheel inside a panel: the wheel scrolls whatever inside the
// panel can still scroll its way, and otherwise neither the panel nor the
// page behind it. Ctrl/Meta wheels pass untouched (they zoom the board).
import { useEffect, type RefObject } from 'react';

function canScroll(element: Element, deltaX: number, deltaY: number): boolean {
  const style = getComputedStyle(element);
  const scrolls = (overflow: string) => overflow === 'auto' || overflow === 'scroll';
  if (deltaY !== 0 && scrolls(style.overflowY) && element.scrollHeight > element.clientHeight) {
    if (deltaY < 0 ? element.scrollTop > 0 : element.scrollTop + element.clientHeight < element.scrollHeight - 1) return true;
  }
  if (deltaX !== 0 && scrolls(style.overflowX) && element.scrollWidth > element.clientWidth) {
    if (deltaX < 0 ? element.scrollLeft > 0 : element.scrollLeft + element.clientWidth < element.scrollWidth - 1) return true;
  }
  return false;
}

/** True when an element from the target up to the container can scroll in the wheel's direction. */
export function wheelCanScroll(target: EventTarget | null, container: Element, deltaX: number, deltaY: number): boolean {
  for (let element = target instanceof Element ? target : null; element; element = element.parentElement) {
    if (canScroll(element, deltaX, deltaY)) return true;
    if (element === container) break;
  }
  return false;
}

export function useWheelGuard(container: RefObject<HTMLElement | null>, enabled = true): void {
  useEffect(() => {
    const element = container.current;
    if (!enabled || !element) return;
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || event.metaKey) return;
      if (!wheelCanScroll(event.target, element, event.deltaX, event.deltaY)) event.preventDefault();
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [container, enabled]);
}
