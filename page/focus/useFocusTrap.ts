import { useEffect, useRef } from 'react';
import { trapFocus } from './focusTrap';

/**
 * A ref for a modal dialog's outermost element: while that element is
 * mounted (and `active`), Tab stays inside it, and the focus goes back to
 * what had it when the dialog closes.
 */
export function useFocusTrap<T extends HTMLElement>(active = true) {
  const container = useRef<T>(null);
  useEffect(() => (active && container.current ? trapFocus(container.current) : undefined), [active]);
  return container;
}
