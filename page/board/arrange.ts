// "Arrange": the visible cards packed in a chosen order into the visible
// part of the canvas. This file plans; the board applies the plan.
import { ARRANGE_FLEX, ARRANGE_GAP, ARRANGE_MARGIN, CANVAS_H, CANVAS_W, CARD_DEFAULT_H, CARD_DEFAULT_W } from './constants';
import { clamp, type Rect, type Region } from './geometry';
import { packRectangles } from './packRectangles';

export interface ArrangeCard {
  id: number;
  w: number;
  h: number;
}

/** The record fields the arrange orders read. */
export interface OrderedRecord {
  id: number;
  title: string;
  created_at: string | null;
}

export type CardComparator = (a: OrderedRecord, b: OrderedRecord) => number;

const koreanCollator = new Intl.Collator('ko');

export const byCreation: CardComparator = (a, b) =>
  (a.created_at ?? '') < (b.created_at ?? '') ? -1 : (a.created_at ?? '') > (b.created_at ?? '') ? 1 : a.id - b.id;

export const byTitle: CardComparator = (a, b) => koreanCollator.compare(a.title, b.title) || a.id - b.id;

export const descending =
  (compare: CardComparator): CardComparator =>
  (a, b) =>
    compare(b, a);

/** The top of the arranged block: below the board's top bar, at least 20 in. */
export function arrangeTopOffset(topBarBottom: number | null, zoom: number): number {
  return topBarBottom === null ? ARRANGE_MARGIN : Math.max(ARRANGE_MARGIN, (topBarBottom + 10) / zoom);
}

/** New rectangles for the cards, already in the wanted order. */
export function planArrangement(cards: readonly ArrangeCard[], visible: Region, topOffset: number): Map<number, Rect> {
  const width = Math.max(CARD_DEFAULT_W, visible.width - 2 * ARRANGE_MARGIN);
  const packed = packRectangles(cards, width, ARRANGE_GAP, { flex: ARRANGE_FLEX, minW: CARD_DEFAULT_W, minH: CARD_DEFAULT_H });
  const plan = new Map<number, Rect>();
  for (const [id, rect] of packed) {
    const w = Math.round(rect.w);
    const h = Math.round(rect.h);
    plan.set(id, {
      x: clamp(Math.round(visible.x + ARRANGE_MARGIN + rect.x), 0, CANVAS_W - w),
      y: clamp(Math.round(visible.y + topOffset + rect.y), 0, CANVAS_H - h),
      w,
      h,
    });
  }
  return plan;
}
