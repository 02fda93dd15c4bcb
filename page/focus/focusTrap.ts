// Keyboard focus of modal dialogs and previews: while one is open, Tab and
// Shift+Tab go round inside the newest of them, and when it closes the focus
// goes back to the element that had it before the dialog opened.
// Only the keyboard is held: a click outside is the dialog's own business.

const CANDIDATES =
  'a[href], area[href], button, input:not([type="hidden"]), select, textarea, iframe, summary, [tabindex], [contenteditable]:not([contenteditable="false"])';

/** The open traps, newest last; only the newest acts. */
const traps: HTMLElement[] = [];

/**
 * The elements that had the focus lately, newest last; null where the focus
 * went to nothing. A dialog often takes the focus before its trap starts, so
 * its opener is the newest entry outside the dialog.
 */
const recentFocus: (Element | null)[] = [];
const RECENT_FOCUS = 16;

function remember(element: Element | null): void {
  if (recentFocus[recentFocus.length - 1] === element) return;
  recentFocus.push(element);
  if (recentFocus.length > RECENT_FOCUS) recentFocus.shift();
}

if (typeof document !== 'undefined') {
  document.addEventListener('focusin', (event) => remember(event.target instanceof Element ? event.target : null), true);
  document.addEventListener('focusout', (event) => event.relatedTarget === null && remember(null), true);
}

function isShown(element: HTMLElement, container: HTMLElement): boolean {
  if (getComputedStyle(element).visibility === 'hidden') return false;
  for (let node: HTMLElement | null = element; node && node !== container.parentElement; node = node.parentElement) {
    if (node.hidden || getComputedStyle(node).display === 'none') return false;
  }
  return true;
}

/** The elements that Tab stops at inside the container, in document order. */
function tabStops(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (element) => element.tabIndex >= 0 && !element.matches(':disabled') && isShown(element, container),
  );
}

/** Where Tab (forward) or Shift+Tab (back) goes from the focused element, staying inside the container. */
function nextStop(container: HTMLElement, focused: Element | null, forward: boolean): HTMLElement | null {
  const stops = tabStops(container);
  if (stops.length === 0) return null;
  const first = forward ? stops[0] : stops[stops.length - 1];
  if (!focused || !container.contains(focused)) return first;
  const index = stops.indexOf(focused as HTMLElement);
  if (index >= 0) return stops[(index + (forward ? 1 : stops.length - 1)) % stops.length];
  // Focused, but no stop itself (the dialog's own frame, say): the nearest stop on that side.
  const side = forward ? Node.DOCUMENT_POSITION_FOLLOWING : Node.DOCUMENT_POSITION_PRECEDING;
  const onSide = stops.filter((stop) => focused.compareDocumentPosition(stop) & side);
  return (forward ? onSide[0] : onSide[onSide.length - 1]) ?? first;
}

function handleTab(event: KeyboardEvent): void {
  if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey) return;
  const container = traps[traps.length - 1];
  if (!container) return;
  event.preventDefault();
  const target = nextStop(container, document.activeElement, !event.shiftKey);
  if (target) target.focus();
  else if (container.hasAttribute('tabindex')) container.focus();
}

/**
 * Holds Tab and Shift+Tab inside the container until the returned function
 * is called, which gives the focus back to the opener when the focus is
 * still inside the container or nowhere (not when the user put it elsewhere).
 */
export function trapFocus(container: HTMLElement): () => void {
  const focused = document.activeElement;
  const opener = container.contains(focused)
    ? ([...recentFocus].reverse().find((element) => element === null || !container.contains(element)) ?? null)
    : focused;
  if (traps.length === 0) window.addEventListener('keydown', handleTab, true);
  traps.push(container);
  return () => {
    traps.splice(traps.indexOf(container), 1);
    if (traps.length === 0) window.removeEventListener('keydown', handleTab, true);
    // After the commit that removes the dialog; a development remount of the same dialog traps it again instead.
    queueMicrotask(() => {
      if (traps.includes(container)) return;
      const now = document.activeElement;
      const focusLeftWithDialog = !now || now === document.body || container.contains(now) || !now.isConnected;
      if (focusLeftWithDialog && opener instanceof HTMLElement && opener.isConnected && opener !== document.body) opener.focus();
    });
  };
}
