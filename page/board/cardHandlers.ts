// What the cards ask of the board, as one handler object over a context of
// the board's state: starting the gestures (pointing, connecting, resizing),
// ticking entries, the favourite star and the card menu.
import type { PointerEvent, SetStateAction } from 'react';
import { isChecklistDone, parseChecklist, serializeChecklist } from '../data/checklist';
import type { ProjectItem } from '../data/dataApi';
import { isExternalLinkTarget } from '../editor/externalLinks';
import type { CardHandlers } from './BoardCard';
import type { BoardProps } from './boardProps';
import { displayTitle } from './cardDisplay';
import { copyText } from './clipboard';
import { storedCardSize, type Rect, type Size } from './geometry';
import { hideToastText } from './hiding';
import { startConnectingPort } from './tools/ConnectingPort';
import { startPointingCard } from './tools/PointingCard';
import { startResizing } from './tools/Resizing';
import { pointerInfo, type ToolContext, type ToolState } from './tools/ToolContext';

export interface CardHandlerContext {
  /** The board as of now. */
  now(): {
    props: BoardProps;
    itemById: ReadonlyMap<number, ProjectItem>;
    rects: ReadonlyMap<number, Rect>;
    visibleItems: readonly ProjectItem[];
    panReady: boolean;
  };
  tools: ToolContext;
  /** True while no gesture runs. */
  idle(): boolean;
  setTool(tool: ToolState): void;
  toggleSelected(id: number): void;
  bringToFront(id: number): void;
  setMenuFor(change: SetStateAction<number | null>): void;
  showHideToast(text: string): void;
  /** Hides or shows the card with the cards that depend on it; answers how many others changed. */
  setHidden(id: number, hidden: boolean): number;
  setLocalSizes(sizes: readonly (readonly [number, Size])[]): void;
}

/** A click on a to-do's in-port: released within this many screen pixels of the press. */
const IN_PORT_CLICK = 6;

export function createCardHandlers(board: CardHandlerContext): CardHandlers {
  const canStart = (event: PointerEvent) => event.button === 0 && !board.now().panReady && board.idle();
  let inPortPress: { id: number; x: number; y: number } | null = null;
  return {
    pointerDown(id, event) {
      if (!canStart(event) || isExternalLinkTarget(event.target as Element)) return;
      if (event.shiftKey) {
        board.toggleSelected(id);
        return;
      }
      board.bringToFront(id);
      event.currentTarget.setPointerCapture(event.pointerId);
      board.setTool(startPointingCard(board.tools, id, pointerInfo(event)));
    },
    outPortDown(id, event) {
      if (!canStart(event)) return;
      event.stopPropagation();
      event.currentTarget.setPointerCapture(event.pointerId);
      board.setTool(startConnectingPort(board.tools, id, pointerInfo(event)));
    },
    inPortDown(id, event) {
      if (!canStart(event)) return;
      event.stopPropagation();
      inPortPress = { id, x: event.clientX, y: event.clientY };
    },
    inPortUp(id, event) {
      const press = inPortPress;
      inPortPress = null;
      if (press?.id === id && Math.hypot(event.clientX - press.x, event.clientY - press.y) <= IN_PORT_CLICK) {
        board.now().props.onRequestMemoLink(id);
      }
    },
    openBadge(badge) {
      board.now().props.onOpenExternalItem(badge.projectId, badge.extItemId);
    },
    resizeDown(id, event) {
      if (!canStart(event)) return;
      event.stopPropagation();
      event.currentTarget.setPointerCapture(event.pointerId);
      board.setTool(startResizing(board.tools, id, pointerInfo(event)));
    },
    toggleEntry(id, index) {
      const { itemById, props } = board.now();
      const item = itemById.get(id);
      if (!item) return;
      const entries = parseChecklist(item.content).map((entry, i) => (i === index ? { ...entry, checked: !entry.checked } : entry));
      const done = isChecklistDone(entries);
      void props.onPatchItem(id, {
        content: serializeChecklist(entries),
        ...(done !== item.completed ? { completed: done } : {}),
      });
    },
    toggleFavorite(id) {
      const { itemById, props } = board.now();
      const item = itemById.get(id);
      if (item) void props.onPatchItem(id, { favorite: !item.favorite });
    },
    menuButton(id) {
      board.bringToFront(id);
      board.setMenuFor((open) => (open === id ? null : id));
    },
    menuCopy(id) {
      board.setMenuFor(null);
      void copyText(board.now().itemById.get(id)?.content ?? '');
    },
    menuHide(id) {
      board.setMenuFor(null);
      const item = board.now().itemById.get(id);
      if (!item) return;
      board.showHideToast(hideToastText(displayTitle(item), board.setHidden(id, true)));
    },
    async menuApplySize(id) {
      board.setMenuFor(null);
      const rect = board.now().rects.get(id);
      if (!rect) return;
      const size = { w: rect.w, h: rect.h };
      const { props: current } = board.now();
      if (!(await current.onConfirm(`모든 카드 크기를 ${size.w}×${size.h}(으)로 일괄 적용할까요?`, 'apply'))) return;
      const { visibleItems } = board.now();
      const others = visibleItems.filter((item) => item.id !== id);
      board.setLocalSizes(visibleItems.map((item) => [item.id, size] as const));
      const stored = storedCardSize(size);
      for (const item of others) current.onResizeItem(item.id, stored);
      current.onSetFolderCardSize(stored);
    },
  };
}
