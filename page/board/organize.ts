// The pure parts of AI organising in the card editor: where a result goes
// back into the memo, what the preview says of a memo changed meanwhile, and
// where the preset menu opens.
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

export const SELECTION_NOT_FOUND = '선택했던 텍스트를 본문에서 찾을 수 없어 적용하지 않았습니다';
export const MEMO_CHANGED = '정리하는 동안 정리한 본문이 바뀌어 적용하지 않았습니다';

/**
 * What became of the memo since its whole text was sent to be organised:
 * nothing; text added around what was organised, which applying the result
 * keeps; or what was organised changed, so that the result no longer applies.
 */
export type MemoChange = 'none' | 'added' | 'changed';

/** The preview's word on a memo changed meanwhile. */
export const MEMO_CHANGE_NOTICES: Record<Exclude<MemoChange, 'none'>, string> = {
  added: '정리를 시작한 뒤 본문에 입력한 내용은 적용해도 그대로 남습니다',
  changed: '정리하는 동안 정리한 본문이 바뀌어 이 결과는 적용할 수 없습니다',
};

export function memoChange(now: string, organised: string): MemoChange {
  if (now === organised) return 'none';
  return now.includes(organised) ? 'added' : 'changed';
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
