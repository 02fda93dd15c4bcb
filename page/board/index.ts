// The board area: the folder board with its cards and card editors, and the
// model the other views share (constants, geometry, packing, colours,
// remembered views).
export { Board } from './Board';
export { CrossLinkPicker, MemoLinkPicker } from './LinkPicker';
export { linkedMemoPosition } from './links';
export type { BoardProps, CardKind, ItemPatch, SizePatch } from './boardProps';
export * from './constants';
export { assignFolderColors, FOLDER_COLOR_VARS } from './folderColors';
export { getBoardLastView, loadBoardLastViews, pruneBoardLastViews, setBoardLastView, type BoardLastView } from './boardLastView';
export { loadSearchCollapsed, loadStackSort, loadZoom, saveSearchCollapsed, saveStackSort, saveZoom } from './boardStorage';
export { cardAccents, nextListOrder, sortCards, type ListOrder, type SortKey } from './cardOrder';
export { displayTitle, checklistProgress, createdDate } from './cardDisplay';
export { byCreation, byTitle, descending, planArrangement } from './arrange';
export { packRectangles, type PackItem, type PackOptions } from './packRectangles';
export {
  cardPosition,
  cardSize,
  clampEditorRect,
  edgePath,
  externalCardPosition,
  inAnchor,
  outAnchor,
  storedCardSize,
  storedEditorSize,
  type Point,
  type Rect,
  type Region,
  type Size,
} from './geometry';
export { useWheelGuard } from './useWheelGuard';
