// What lies over an editor: its controls and the lines of its text that
// something else on the page is drawn over, found by hit-testing points
// 16 px apart along the middle of each, where it shows.
import type { Page } from 'puppeteer-core';

/** One entry per covered part: the part and what covers it. */
export function coveredParts(page: Page, root: string): Promise<string[]> {
  return page.evaluate((selector) => {
    const editor = document.querySelector(selector);
    if (!editor) throw new Error(`nothing matches ${selector}`);
    const name = (el: Element | null) =>
      el ? `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} "${(el.textContent ?? '').trim().slice(0, 20)}"` : 'nothing';
    const covered: string[] = [];
    for (const part of editor.querySelectorAll('button, input, textarea, select, a, .cm-line')) {
      const rect = part.getBoundingClientRect();
      let [left, top, right, bottom] = [rect.left, rect.top, rect.right, rect.bottom];
      // Only where it shows: inside every scrolling ancestor within the editor, and the window.
      for (let at = part.parentElement; at && at !== editor.parentElement; at = at.parentElement) {
        const style = getComputedStyle(at);
        if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
        const box = at.getBoundingClientRect();
        [left, top, right, bottom] = [Math.max(left, box.left), Math.max(top, box.top), Math.min(right, box.right), Math.min(bottom, box.bottom)];
      }
      [left, top, right, bottom] = [Math.max(left, 0), Math.max(top, 0), Math.min(right, innerWidth), Math.min(bottom, innerHeight)];
      if (right - left < 4 || bottom - top < 4) continue;
      const y = (top + bottom) / 2;
      const xs = [right - 2];
      for (let x = left + 2; x < right - 2; x += 16) xs.push(x);
      for (const x of xs) {
        const hit = document.elementFromPoint(x, y);
        if (hit && editor.contains(hit)) continue;
        covered.push(`${name(part)} under ${name(hit)}`);
        break;
      }
    }
    return covered;
  }, root);
}
