// The frame may keep a square in the window's bottom-right corner for a
// floating button (the chat's); its side is the custom property
// --floating-corner on an ancestor of the board, none when unset. Editors
// are placed, and the list mode laid out, so that it covers none of them.

/**
 * How many screen pixels at the bottom of the element's inner box (`w` × `h`
 * from its top-left, its client size by default) lie in that square; 0 when
 * the box does not reach it.
 */
export function floatingCornerOverlap(element: HTMLElement | null, w = element?.clientWidth ?? 0, h = element?.clientHeight ?? 0): number {
  if (!element) return 0;
  const side = parseFloat(getComputedStyle(element).getPropertyValue('--floating-corner'));
  if (!(side > 0)) return 0;
  const box = element.getBoundingClientRect();
  if (box.left + element.clientLeft + w <= window.innerWidth - side) return 0;
  return Math.max(0, Math.ceil(box.top + element.clientTop + h - (window.innerHeight - side)));
}
