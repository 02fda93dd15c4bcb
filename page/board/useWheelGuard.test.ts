// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { wheelCanScroll } from './useWheelGuard';

/** A box with the given overflow whose content is `content` pixels tall in a 100-pixel box. */
function box(overflowY: string, content: number, scrollTop = 0): HTMLElement {
  const element = document.createElement('div');
  element.style.overflowY = overflowY;
  Object.defineProperties(element, {
    clientHeight: { value: 100 },
    scrollHeight: { value: content },
    scrollTop: { value: scrollTop },
  });
  return element;
}

describe('wheelCanScroll', () => {
  test.each([
    { name: 'a scrolling list in the middle, downwards', inner: box('auto', 300, 50), deltaY: 10, expected: true },
    { name: 'a scrolling list at its top, upwards', inner: box('auto', 300, 0), deltaY: -10, expected: false },
    { name: 'a scrolling list at its bottom, downwards', inner: box('scroll', 300, 199.5), deltaY: 10, expected: false },
    { name: 'a list whose content fits', inner: box('auto', 100), deltaY: 10, expected: false },
    { name: 'a box that does not scroll', inner: box('hidden', 300, 50), deltaY: 10, expected: false },
  ])('$name: $expected', ({ inner, deltaY, expected }) => {
    const container = box('visible', 100);
    const target = document.createElement('span');
    inner.append(target);
    container.append(inner);
    expect(wheelCanScroll(target, container, 0, deltaY)).toBe(expected);
  });

  test('elements above the container are never asked', () => {
    const outer = box('auto', 300, 50);
    const container = box('visible', 100);
    outer.append(container);
    expect(wheelCanScroll(container, container, 0, 10)).toBe(false);
  });
});
