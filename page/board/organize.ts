// The pure parts of AI organising in the card editor: where a result goes
// back into the memo, and where the preset menu opens.
import { clamp } from './geometry';

/** A selection of the memo's text as it was when organising started. */
export interface TextRange {
  from: number;
  to: number;
  text: string;
}

/**
 * The text with `replacement` in place of the selection: at its old range
 * while that still holds the selected text, else at the selected text's
 * first occurrence; null when the selection is empty or no longer in the text.
 */
export function replaceSelectionText(text: string, selection: TextRange, replacement: string): string | null {
  const { from, to, text: selected } = selection;
  if (selected === '') return null;
  if (from >= 0 && to <= text.length && text.slice(from, to) === selected) {
    return text.slice(0, from) + replacement + text.slice(to);
  }
  const at = text.indexOf(selected);
  if (at < 0) return null;
  return text.slice(0, at) + replacement + text.slice(at + selected.length);
}

const ORGANIZE_MENU_W = 180;
const MENU_GAP = 4;
const EDGE = 8;

/** Window coordinates of the preset menu: below its button in the window's upper half, else above it. */
export type MenuPlace = { left: number; top: number } | { left: number; bottom: number };

export function organizeMenuPlace(button: Pick<DOMRect, 'top' | 'bottom' | 'right'>, windowW: number, windowH: number): MenuPlace {
  const left = clamp(button.right - ORGANIZE_MENU_W, EDGE, windowW - ORGANIZE_MENU_W - EDGE);
  const middle = (button.top + button.bottom) / 2;
  return middle < windowH / 2 ? { left, top: button.bottom + MENU_GAP } : { left, bottom: windowH - button.top + MENU_GAP };
}
