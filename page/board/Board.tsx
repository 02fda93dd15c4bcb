// The folder board: the visible cards of one folder on the 3000 × 2000
// canvas, with zoom, panning and a minimap; cards are dragged alone or as a
// selection, dropped on a sidebar folder, resized, hidden with the cards
// that depend on them, arranged, and opened in editors on the canvas.
// Gestures are tools (tools/): the board hands them a context over its state
// and routes pointer moves and releases to the active one.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent } from 'react';
import type { ProjectItem, ProjectItemDep } from '../data/dataApi';
import { whenIdleAfterFrame } from '../platform/frames';
import { lazyScript, useLazyModule } from '../platform/lazyScript';
import { showErrorToast } from '../shell/errorToast';
import { byCreation, byTitle, descending, arrangeTopOffset, planArrangement, type CardComparator } from './arrange';
import { BoardCard } from './BoardCard';
import { BoardTopBar, type ArrangeKey } from './BoardTopBar';
import { ConnectionPreviewPath, DependencyEdge, EdgeMarkers, type EdgeView } from './BoardEdges';
import { getBoardLastView, setBoardLastView } from './boardLastView';
import type { BoardProps, CardKind } from './boardProps';
import { loadStackSort, saveStackSort } from './boardStorage';
import { createCardHandlers } from './cardHandlers';
import { cardAccents, fallbackAccent, nextListOrder, type ListOrder, type SortKey } from './cardOrder';
import { cullCards, cullingRect, edgeMayShow, indexRects, regionRect } from './culling';
import { CANVAS_H, CANVAS_W, CARD_DEFAULT_H, CARD_DEFAULT_W, HIDE_TOAST_MS, NOTICE_MS } from './constants';
import { isExternalLinkTarget } from '../editor/externalLinks';
import { DragGhost } from './DragGhost';
import { ExternalCard } from './ExternalCard';
import { LinkMenu } from './LinkMenu';
import { crossBadges, linkedMemos, linkMenuCardPoint, linkMenuPoint } from './links';
import { useLiveSearch } from './useLiveSearch';
import {
  editorCanvasRect,
  externalCardPosition,
  inAnchor,
  layOutCards,
  newCardPoint,
  outAnchor,
  storedCardSize,
  type Point,
  type Rect,
  type Region,
  type Size,
} from './geometry';
import { FileList } from './FileList';
import { HiddenPanel } from './HiddenPanel';
import type { ListLayout } from './listLayout';
import { dependentsOf } from './hiding';
import { Minimap } from './Minimap';
import { startMarquee } from './tools/Marquee';
import { startPanning } from './tools/Panning';
import { startDraggingExternal } from './tools/DraggingExternal';
import { IDLE, type ConnectionPreview, type DragGhost as Ghost, pointerInfo, type ToolContext, type ToolState } from './tools/ToolContext';
import { useEscapeKey, useOutsidePress, useSpaceHeld } from './useBoardKeys';
import { useEditorFrames } from './useEditorFrames';
import { floatingCornerOverlap } from './floatingCorner';
import { useFileDrop } from './useFileDrop';
import { TodoPreviewModal } from './TodoPreviewModal';
import { useTodoGeneration } from './useTodoGeneration';
import { useVoiceMemo } from './useVoiceMemo';
import { VoiceMemoModal } from '../voice/VoiceMemoModal';
import { useListMode } from './useListMode';
import { useViewport } from './useViewport';
import './Board.css';

// The card editor brings the code editor, most of the board's code: it loads once a board is shown and idle, or when a card opens first.
const cardEditorScript = lazyScript('card editor', () => import('./CardEditor'));

/** Editors lie above every card, in their own order. */
const EDITOR_Z_BASE = 100_000;

/** Where the full-screen editor lies on the canvas: pinned to the visible region, at screen scale. */
function fullscreenRect(layout: ListLayout, region: Region, zoom: number): Rect {
  return { x: region.x + layout.editorLeft / zoom, y: region.y + layout.top / zoom, w: layout.editorW, h: layout.height };
}

/** At the latest this long after the first cards are drawn, the margin around the view is drawn too. */
const MARGIN_DELAY_MS = 500;

const NO_POSITIONS: ReadonlyMap<number, Point> = new Map();
const NO_SIZES: ReadonlyMap<number, Size> = new Map();
const NO_IDS: ReadonlySet<number> = new Set();

const merged = <V,>(map: ReadonlyMap<number, V>, entries: Iterable<readonly [number, V]>) => new Map([...map, ...entries]);

export function Board(props: BoardProps) {
  const { items, deps, projectId, itemsLoaded } = props;
  const pending = props.pending ?? NO_IDS;
  const canvasRef = useRef<HTMLDivElement>(null);
  const boardRef = useRef<HTMLDivElement>(null);
  const topBarRef = useRef<HTMLDivElement>(null);

  const [localPositions, setLocalPositions] = useState(NO_POSITIONS);
  const [localSizes, setLocalSizes] = useState(NO_SIZES);
  const [selection, setSelection] = useState(NO_IDS);
  const [dragging, setDragging] = useState<{ ids: ReadonlySet<number>; outside: boolean } | null>(null);
  const [ghost, setGhost] = useState<Ghost | null>(null);
  const [marquee, setMarquee] = useState<Rect | null>(null);
  const [connection, setConnection] = useState<ConnectionPreview | null>(null);
  const [zOrder, setZOrder] = useState<number[]>([]);
  const [toolName, setToolName] = useState<ToolState['name']>('Idle');
  const [minimapDragging, setMinimapDragging] = useState(false);
  const [menuFor, setMenuFor] = useState<number | null>(null);
  const [selectedDep, setSelectedDep] = useState<number | null>(null);
  const [selectedCross, setSelectedCross] = useState<number | null>(null);
  const [linkMenu, setLinkMenu] = useState<{ fromId: number; x: number; y: number } | null>(null);
  const [externalLocal, setExternalLocal] = useState(NO_POSITIONS);
  const [hiddenPanel, setHiddenPanel] = useState<{ open: boolean; selected: number | null }>({ open: false, selected: null });
  const [hideToast, setHideToast] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [nextAscending, setNextAscending] = useState({ date: true, title: true });
  const [sortKey, setSortKey] = useState(loadStackSort);
  const panReady = useSpaceHeld();
  // Editors keep inside the view that a zoom step leads to.
  const { scrollRef, zoom, zoomNow, region, currentRegion, applyZoom, centerOn, scrollToCard } = useViewport(
    (next, after) => frames.clampAll(next, after),
    () => listMode.isOn(),
  );

  const toolRef = useRef<ToolState>(IDLE);
  const hoverFolder = useRef<number | null>(null);

  // ---- derived views of the records ----
  const itemById = useMemo(() => new Map(items.map((item) => [item.id, item])), [items]);
  const visibleItems = useMemo(() => items.filter((item) => !item.hidden), [items]);
  const hiddenItems = useMemo(() => items.filter((item) => item.hidden), [items]);
  const loadedHidden = useMemo(() => hiddenItems.filter((item) => !pending.has(item.id)), [hiddenItems, pending]);
  const layoutRef = useRef<ReadonlyMap<number, Rect> | undefined>(undefined);
  const rects = useMemo(
    () => (layoutRef.current = layOutCards(visibleItems, localPositions, localSizes, layoutRef.current)),
    [visibleItems, localPositions, localSizes],
  );
  const frames = useEditorFrames(itemById, {
    now: () => latest.current,
    zoomNow,
    currentRegion,
    clearBottom: () => floatingCornerOverlap(scrollRef.current),
    onOpen: () => setHiddenPanel((panel) => (panel.selected === null ? panel : { ...panel, selected: null })),
    onClosed(id, movedTo) {
      if (movedTo) {
        setLocalPositions((map) => merged(map, [[id, movedTo]]));
        latest.current.props.onMoveItem(id, movedTo.x, movedTo.y);
      }
      bringToFront(id);
    },
  });
  const { editors, fresh } = frames;
  const CardEditor = useLazyModule(cardEditorScript, editors.length > 0, showErrorToast)?.CardEditor;
  const orderRef = useRef<ListOrder | null>(null);
  const editorOpen = editors.length > 0;
  const listOrder = useMemo(() => nextListOrder(orderRef.current, visibleItems, sortKey, editorOpen), [visibleItems, sortKey, editorOpen]);
  orderRef.current = listOrder;
  const accents = useMemo(() => cardAccents(listOrder.ids), [listOrder]);
  const zIndex = useMemo(() => new Map(zOrder.map((id, index) => [id, index + 1])), [zOrder]);
  const editorById = useMemo(() => new Map(editors.map((frame) => [frame.id, frame])), [editors]);
  const depTargets = useMemo(() => {
    const map = new Map<number, Set<number>>();
    for (const dep of deps) map.set(dep.from_item_id, (map.get(dep.from_item_id) ?? new Set()).add(dep.to_item_id));
    return map;
  }, [deps]);
  const edgeColor = fallbackAccent(props.color);
  const externalById = useMemo(() => new Map(props.externalItems.map((item) => [item.id, item])), [props.externalItems]);
  const externalRects = useMemo(() => {
    const stored = new Map(props.crossPositions.map((p) => [p.item_id, { x: p.pos_x, y: p.pos_y }]));
    const map = new Map<number, Rect>();
    for (const item of props.externalItems) {
      const at =
        externalLocal.get(item.id) ??
        externalCardPosition(item.id, stored.get(item.id), props.crossLinks, (id) => rects.get(id));
      map.set(item.id, { ...at, w: CARD_DEFAULT_W, h: CARD_DEFAULT_H });
    }
    return map;
  }, [props.externalItems, props.crossPositions, props.crossLinks, externalLocal, rects]);
  const badges = useMemo(() => crossBadges(props.crossLinks, externalById), [props.crossLinks, externalById]);

  const latest = useRef({ props, rects, externalRects, externalById, selection, editors, itemById, visibleItems, depTargets, panReady, order: listOrder.ids });
  latest.current = { props, rects, externalRects, externalById, selection, editors, itemById, visibleItems, depTargets, panReady, order: listOrder.ids };

  // ---- records still to be read ----
  /** The records of the ids, read first where they are placeholders. */
  const wholeItems = useCallback(async (ids: readonly number[]): Promise<readonly ProjectItem[]> => {
    const { props: current, itemById: byId } = latest.current;
    if (current.loadItems && ids.some((id) => current.pending?.has(id))) return current.loadItems(ids);
    return ids.flatMap((id) => byId.get(id) ?? []);
  }, []);
  /** Opens a card's editor; a placeholder's once its record is read (a failed read is shown by the frame). */
  const openEditor = useCallback(
    (id: number, given?: ProjectItem) => {
      if (given || !latest.current.props.pending?.has(id)) {
        frames.openEditor(id, given);
        return;
      }
      wholeItems([id]).then(
        ([item]) => item && frames.openEditor(id, item),
        () => undefined,
      );
    },
    [frames.openEditor, wholeItems],
  );

  const liveSearch = useLiveSearch(() => props.onItemsChanged?.());

  const listMode = useListMode({
    scrollRef,
    topBarRef,
    now: () => latest.current,
    openEditor,
    closeThroughEditor: frames.closeThroughEditor,
    closeOtherEditors: frames.closeOtherEditors,
    bringEditorToFront: frames.bringEditorToFront,
    searchCollapsed: liveSearch.collapsed,
  });
  const chooseSort = useCallback((key: SortKey) => {
    setSortKey(key);
    saveStackSort(key);
  }, []);
  /** Deleting from an editor; the full-screen card's place goes to the next card of the list. */
  const deleteFromEditor = useCallback(
    async (item: ProjectItem, anchor: Point) => {
      const then = listMode.afterDeletion(item.id);
      const deleted = await frames.deleteFromEditor(item, anchor);
      if (deleted) then();
      return deleted;
    },
    [listMode.afterDeletion, frames.deleteFromEditor],
  );

  // ---- z-order, editors ----
  const bringToFront = useCallback((id: number) => {
    setZOrder((order) => (order.at(-1) === id ? order : [...order.filter((other) => other !== id), id]));
  }, []);

  const patchItem = useCallback((id: number, patch: Parameters<BoardProps['onPatchItem']>[1]) => latest.current.props.onPatchItem(id, patch), []);
  const dateBlur = useCallback<BoardProps['onDateBlur']>((item, field, value) => latest.current.props.onDateBlur(item, field, value), []);

  const backgroundClick = useCallback(() => {
    setSelectedDep(null);
    setSelectedCross(null);
    setSelection(NO_IDS);
    frames.closeAllEditors();
  }, [frames.closeAllEditors]);

  // ---- the tools' context ----
  const setTool = useCallback((tool: ToolState) => {
    toolRef.current = tool;
    setToolName(tool.name);
  }, []);

  const ctx = useMemo<ToolContext>(
    () => ({
      zoom: zoomNow,
      toCanvas(clientX, clientY) {
        const box = canvasRef.current!.getBoundingClientRect();
        const z = zoomNow();
        return { x: (clientX - box.left) / z, y: (clientY - box.top) / z };
      },
      scrollAreaRect: () => scrollRef.current?.getBoundingClientRect() ?? null,
      scrollOffsets: () => ({ x: scrollRef.current?.scrollLeft ?? 0, y: scrollRef.current?.scrollTop ?? 0 }),
      scrollTo(left, top) {
        scrollRef.current?.scrollTo(left, top);
      },
      cardRect: (id) => latest.current.rects.get(id),
      visibleCards: () => [...latest.current.rects].map(([id, rect]) => ({ id, rect })),
      hasOpenEditor: (id) => latest.current.editors.some((frame) => frame.id === id),
      dependencyTargets: (id) => latest.current.depTargets.get(id) ?? NO_IDS,
      selection: () => latest.current.selection,
      setSelection,
      setLocalPositions: (positions) => setLocalPositions((map) => merged(map, positions)),
      setLocalSize: (id, size) => setLocalSizes((map) => merged(map, [[id, size]])),
      setDragging: (ids, outside) => setDragging(ids ? { ids, outside } : null),
      setGhost,
      setHoverFolder(folderId) {
        if (hoverFolder.current === folderId) return;
        hoverFolder.current = folderId;
        latest.current.props.onDragHoverProject(folderId);
      },
      setMarquee,
      setConnection,
      openEditor: (id) => openEditor(id),
      backgroundClick,
      saveMove: (id, point) => latest.current.props.onMoveItem(id, point.x, point.y),
      saveBulkMove: (positions) =>
        latest.current.props.onBulkMove(
          [...positions].map(([item_id, p]) => ({ item_id, pos_x: p.x, pos_y: p.y })),
          true,
        ),
      moveToFolder(ids, folderId) {
        const gone = new Set(ids);
        setLocalPositions((map) => new Map([...map].filter(([id]) => !gone.has(id))));
        setSelection((current) => new Set([...current].filter((id) => !gone.has(id))));
        latest.current.props.onMoveToProject([...ids], folderId);
      },
      saveCardSize: (id, size) => latest.current.props.onResizeItem(id, storedCardSize(size)),
      addDependency: (fromId, toId) => latest.current.props.onAddDep(fromId, toId),
      crossLinkExists: (fromId, toId) => latest.current.props.crossLinks.some((l) => l.from_item_id === fromId && l.to_item_id === toId),
      addCrossLink: (fromId, toId) => latest.current.props.onAddCrossLink(fromId, toId),
      openLinkMenu: (fromId, point) => setLinkMenu({ fromId, ...linkMenuPoint(point) }),
      setExternalPosition: (id, point) =>
        setExternalLocal((map) => {
          const next = new Map(map);
          if (point) next.set(id, point);
          else next.delete(id);
          return next;
        }),
      saveExternalMove: (id, point) => latest.current.props.onMoveExternalItem(id, point.x, point.y),
      openExternal(id) {
        const item = latest.current.props.externalItems.find((ext) => ext.id === id);
        if (item) latest.current.props.onOpenExternalItem(item.project_id, item.id);
      },
      setTool,
      finish: () => setTool(IDLE),
    }),
    [openEditor, backgroundClick, setTool, zoomNow, scrollRef],
  );

  // No text selection while a gesture runs.
  useEffect(() => {
    if (toolName === 'Idle') return;
    document.body.classList.add('zq-drag-no-select');
    window.getSelection()?.removeAllRanges();
    return () => document.body.classList.remove('zq-drag-no-select');
  }, [toolName]);

  // ---- card handlers: one stable object for every card ----
  const toggleSelected = useCallback(
    (id: number) =>
      setSelection((current) => {
        const next = new Set(current);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
    [],
  );

  const setHidden = useCallback((id: number, hidden: boolean) => {
    const { itemById: byId, props: current } = latest.current;
    const changed = [id, ...dependentsOf(id, current.deps)].filter((other) => {
      const item = byId.get(other);
      return item !== undefined && item.hidden !== hidden;
    });
    for (const other of changed) void current.onPatchItem(other, { hidden });
    return changed.filter((other) => other !== id).length;
  }, []);

  const handlers = useMemo(
    () =>
      createCardHandlers({
        now: () => latest.current,
        tools: ctx,
        idle: () => toolRef.current === IDLE,
        setTool,
        toggleSelected,
        bringToFront,
        setMenuFor,
        showHideToast: setHideToast,
        setHidden,
        setLocalSizes: (sizes) => setLocalSizes((map) => merged(map, sizes)),
      }),
    [ctx, bringToFront, setTool, setHidden, toggleSelected],
  );

  // ---- pointer routing ----
  const routeMove = (event: PointerEvent) => toolRef.current.onPointerMove?.(pointerInfo(event));
  const routeUp = (event: PointerEvent) => toolRef.current.onPointerUp?.(pointerInfo(event));
  const routeCancel = () => toolRef.current.onCancel?.();

  const pressCanvas = (event: PointerEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || event.button !== 0 || panReady || toolRef.current !== IDLE) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    setTool(startMarquee(ctx, pointerInfo(event)));
  };

  const pressScrollArea = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || toolRef.current !== IDLE) return;
    if (panReady) {
      event.currentTarget.setPointerCapture(event.pointerId);
      setTool(startPanning(ctx, pointerInfo(event)));
    } else if (event.target === event.currentTarget || (event.target as Element).classList.contains('board-spacer')) {
      backgroundClick();
    }
  };

  const minimapShown = panReady || toolName === 'Panning' || minimapDragging;

  // ---- new cards ----
  const createCard = useCallback(
    async (kind: CardKind) => {
      const item = await latest.current.props.onCreateItem(kind, '', newCardPoint(currentRegion()));
      if (!item) return;
      frames.markFresh(item.id);
      if (listMode.isOn()) {
        listMode.show(item.id, item);
        return;
      }
      openEditor(item.id, item);
    },
    [currentRegion, openEditor, frames.markFresh, listMode.show, listMode.isOn],
  );

  useEffect(() => {
    const { onRegisterCreate } = latest.current.props;
    onRegisterCreate((kind) => void createCard(kind));
    return () => onRegisterCreate(null);
  }, [createCard]);

  // ---- generated to-dos ----
  const todos = useTodoGeneration({
    props: () => latest.current.props,
    cardRect: (id) => latest.current.rects.get(id),
    newCardPoint: () => newCardPoint(currentRegion()),
    markFresh: frames.markFresh,
  });
  const generateTodo = useCallback((memoId: number, text: string) => void todos.start(memoId, text), [todos.start]);
  const getLinkedMemos = useCallback(
    async (todoId: number) => {
      const linked = latest.current.props.deps.flatMap((dep) =>
        dep.from_item_id === todoId ? [dep.to_item_id] : dep.to_item_id === todoId ? [dep.from_item_id] : [],
      );
      const read = await wholeItems(linked);
      const { props: current, itemById, externalById } = latest.current;
      return linkedMemos(todoId, merged(itemById, read.map((item) => [item.id, item] as const)), current.deps, current.crossLinks, externalById);
    },
    [wholeItems],
  );
  useEffect(() => {
    const { onRegisterClipboardTodo } = latest.current.props;
    onRegisterClipboardTodo((text) => void todos.start(null, text));
    return () => onRegisterClipboardTodo(null);
  }, [todos.start]);

  // ---- voice memos ----
  const voiceMemo = useVoiceMemo({
    props: () => latest.current.props,
    newCardPoint: () => newCardPoint(currentRegion()),
    showNotice: setNotice,
  });

  // ---- focus requests and the remembered view ----
  const restored = useRef(false);
  useEffect(() => {
    if (!itemsLoaded || restored.current) return;
    restored.current = true;
    if (props.focusItemId !== null) return;
    const view = getBoardLastView(projectId);
    if (!view) return;
    const item = itemById.get(view.itemId);
    if (!item || item.hidden) {
      setBoardLastView(projectId, null);
      return;
    }
    const rect = rects.get(item.id);
    if (rect) scrollToCard(rect);
    openEditor(item.id);
    if (view.fullscreen) listMode.show(item.id);
    // Runs once, when the items first arrive.
  }, [itemsLoaded]);

  const frontEditor = editors.at(-1)?.id ?? null;
  useEffect(() => {
    if (!restored.current) return;
    setBoardLastView(projectId, frontEditor === null ? null : { itemId: frontEditor, fullscreen: frontEditor === listMode.fullscreenId });
  }, [projectId, frontEditor, listMode.fullscreenId]);

  useEffect(() => {
    const id = props.focusItemId;
    if (id === null || !itemsLoaded) return;
    const item = itemById.get(id);
    if (item?.hidden) {
      setHiddenPanel({ open: true, selected: id });
    } else if (item) {
      setHiddenPanel({ open: false, selected: null });
      listMode.leave();
      const rect = rects.get(id);
      if (rect) scrollToCard(rect);
      openEditor(id);
    }
    props.onFocusConsumed();
  }, [props.focusItemId, itemsLoaded]);

  // ---- files dropped on the board ----
  const fileDrop = useFileDrop({
    dropPoint: (clientX, clientY) => (listMode.isOn() ? null : ctx.toCanvas(clientX, clientY)),
    createItem: (kind, title, position, content) => latest.current.props.onCreateItem(kind, title, position, content),
  });

  // ---- top bar actions ----
  // Arranging and restoring read the cards' records first: titles and user positions come with them.
  const arrange = async (compare: CardComparator) => {
    const records = await wholeItems(latest.current.visibleItems.map((item) => item.id));
    const { rects: shown, props: current } = latest.current;
    const bar = topBarRef.current;
    const cards = [...records]
      .filter((item) => shown.has(item.id))
      .sort(compare)
      .map((item) => ({ id: item.id, w: shown.get(item.id)!.w, h: shown.get(item.id)!.h }));
    const plan = planArrangement(cards, currentRegion(), arrangeTopOffset(bar ? bar.offsetTop + bar.offsetHeight : null, zoomNow()));
    setLocalPositions((map) => merged(map, [...plan].map(([id, r]) => [id, { x: r.x, y: r.y }] as const)));
    const resized = [...plan].filter(([id, r]) => shown.get(id)!.w !== r.w || shown.get(id)!.h !== r.h);
    setLocalSizes((map) => merged(map, resized.map(([id, r]) => [id, { w: r.w, h: r.h }] as const)));
    current.onBulkMove(
      [...plan].map(([item_id, r]) => ({ item_id, pos_x: r.x, pos_y: r.y })),
      false,
    );
    for (const [id, r] of resized) current.onResizeItem(id, storedCardSize(r));
  };

  const arrangeBy = (key: ArrangeKey) => {
    const compare = key === 'date' ? byCreation : byTitle;
    const ascending = nextAscending[key];
    void arrange(ascending ? compare : descending(compare));
    setNextAscending((state) => ({ ...state, [key]: !ascending }));
  };

  const restoreUserPositions = async () => {
    const records = await wholeItems(latest.current.visibleItems.map((item) => item.id));
    const placed = records.filter((item) => !item.hidden && item.user_pos_x !== null && item.user_pos_y !== null);
    if (placed.length === 0) return;
    setLocalPositions((map) => merged(map, placed.map((item) => [item.id, { x: item.user_pos_x!, y: item.user_pos_y! }] as const)));
    latest.current.props.onBulkMove(
      placed.map((item) => ({ item_id: item.id, pos_x: item.user_pos_x!, pos_y: item.user_pos_y! })),
      false,
    );
  };

  const deleteSelected = async () => {
    const chosen = await wholeItems(visibleItems.filter((item) => selection.has(item.id)).map((item) => item.id));
    if (await latest.current.props.onDeleteItems([...chosen])) setSelection(NO_IDS);
  };

  // ---- menus, panels, toasts ----
  const closeMenu = useCallback(() => setMenuFor(null), []);
  useOutsidePress(menuFor !== null, '[data-card-menu], .board-card-menu-btn', closeMenu);
  useEscapeKey(menuFor !== null, closeMenu);
  const closeHiddenPanel = useCallback(() => setHiddenPanel({ open: false, selected: null }), []);
  useOutsidePress(hiddenPanel.open, '.board-hidden-area, .board-hidden-toggle', closeHiddenPanel);
  useOutsidePress(selectedDep !== null, '.board-edge-layer', useCallback(() => setSelectedDep(null), []));
  useOutsidePress(selectedCross !== null, '.board-edge-layer', useCallback(() => setSelectedCross(null), []));

  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  useEffect(() => {
    if (hideToast === null) return;
    const timer = setTimeout(() => setHideToast(null), HIDE_TOAST_MS);
    return () => clearTimeout(timer);
  }, [hideToast]);

  // ---- drawing ----
  // On open only what the view itself shows is drawn; the margin that keeps
  // scrolling smooth follows once the window is idle after that first frame,
  // and so does the card editor's script (the code editor, most of the
  // board's code), which held the first cards back when it compiled meanwhile.
  const [marginDrawn, setMarginDrawn] = useState(false);
  const cullArea = useMemo(() => (marginDrawn ? cullingRect(region) : regionRect(region)), [region, marginDrawn]);
  const cullIndex = useMemo(() => indexRects(rects), [rects]);
  const inView = useMemo(() => cullCards(cullIndex, cullArea), [cullIndex, cullArea]);
  // The cards drawn: those near the view, and any dragged from it or showing their menu.
  const drawnIds = useMemo(() => {
    const more = [...(dragging?.ids ?? []), ...(menuFor === null ? [] : [menuFor])].filter((id) => !inView.has(id) && rects.has(id));
    return [...inView, ...new Set(more)];
  }, [inView, dragging, menuFor, rects]);
  // What the board draws now is read first: the cards near the view, and the
  // lists of the hidden panel and of the list mode while they are open.
  const wanted = useMemo(() => {
    if (pending.size === 0) return [];
    const ids = [...inView];
    if (hiddenPanel.open) ids.push(...hiddenItems.map((item) => item.id));
    if (listMode.on) ids.push(...visibleItems.map((item) => item.id));
    return ids.filter((id) => pending.has(id));
  }, [pending, inView, hiddenPanel.open, hiddenItems, listMode.on, visibleItems]);
  // Asked before the frame is drawn: the empty board's frame need not come first.
  useLayoutEffect(() => {
    // A failed read is the frame's to show.
    if (wanted.length > 0) latest.current.props.loadItems?.(wanted).catch(() => undefined);
  }, [wanted]);
  const viewDrawn = itemsLoaded && wanted.length === 0;
  useEffect(() => {
    if (!viewDrawn) return;
    return whenIdleAfterFrame(() => {
      setMarginDrawn(true);
      cardEditorScript.preload();
    }, MARGIN_DELAY_MS);
  }, [viewDrawn]);
  const edgeViewsOf = (links: readonly ProjectItemDep[], endRect: (id: number) => Rect | undefined) => {
    const views: EdgeView[] = [];
    for (const dep of links) {
      const fromRect = endRect(dep.from_item_id);
      const toRect = endRect(dep.to_item_id);
      // An edge shows with its cards: not while one of them is still to be read.
      if (!fromRect || !toRect || pending.has(dep.from_item_id) || pending.has(dep.to_item_id)) continue;
      const frameOf = (id: number, rect: Rect) => {
        const frame = editorById.get(id);
        return frame ? editorCanvasRect(frame, zoom) : rect;
      };
      const from = outAnchor(frameOf(dep.from_item_id, fromRect));
      const to = inAnchor(frameOf(dep.to_item_id, toRect));
      if (!edgeMayShow(from, to, cullArea)) continue;
      const zFrom = zIndex.get(dep.from_item_id);
      const zTo = zIndex.get(dep.to_item_id);
      views.push({
        depId: dep.id,
        fromId: dep.from_item_id,
        toId: dep.to_item_id,
        from,
        to,
        z: zFrom === undefined && zTo === undefined ? undefined : Math.max(zFrom ?? 0, zTo ?? 0),
        faded: !!dragging?.outside && (dragging.ids.has(dep.from_item_id) || dragging.ids.has(dep.to_item_id)),
      });
    }
    return views;
  };
  const edgeViews = useMemo(() => edgeViewsOf(deps, (id) => rects.get(id)), [deps, rects, editorById, zoom, zIndex, dragging, cullArea, pending]);
  const crossEdgeViews = useMemo(
    () => edgeViewsOf(props.crossLinks, (id) => rects.get(id) ?? externalRects.get(id)),
    [props.crossLinks, rects, externalRects, editorById, zoom, zIndex, dragging, cullArea, pending],
  );

  const selectEdge = useCallback((depId: number) => setSelectedDep((current) => (current === depId ? null : depId)), []);
  const removeEdge = useCallback((fromId: number, toId: number) => {
    setSelectedDep(null);
    latest.current.props.onRemoveDep(fromId, toId);
  }, []);
  const selectCrossEdge = useCallback((id: number) => setSelectedCross((current) => (current === id ? null : id)), []);
  const removeCrossEdge = useCallback((fromId: number, toId: number) => {
    setSelectedCross(null);
    latest.current.props.onRemoveCrossLink(fromId, toId);
  }, []);

  // ---- cards of other folders and the link menu ----
  const pressExternal = useCallback(
    (id: number, event: PointerEvent<HTMLElement>) => {
      if (event.button !== 0 || latest.current.panReady || toolRef.current !== IDLE || isExternalLinkTarget(event.target as Element)) return;
      const rect = latest.current.externalRects.get(id);
      if (!rect) return;
      event.stopPropagation();
      event.currentTarget.setPointerCapture(event.pointerId);
      setTool(startDraggingExternal(ctx, id, rect, pointerInfo(event)));
    },
    [ctx, setTool],
  );
  const closeLinkMenu = useCallback(() => setLinkMenu(null), []);
  useOutsidePress(linkMenu !== null, '.board-link-menu', closeLinkMenu);
  useEscapeKey(linkMenu !== null, closeLinkMenu);
  const createLinked = async (kind: CardKind) => {
    if (!linkMenu) return;
    setLinkMenu(null);
    const item = await latest.current.props.onCreateItem(kind, '', linkMenuCardPoint(linkMenu));
    if (!item) return;
    latest.current.props.onAddDep(linkMenu.fromId, item.id);
    frames.markFresh(item.id);
    openEditor(item.id, item);
  };
  const requestCrossLink = () => {
    if (!linkMenu) return;
    setLinkMenu(null);
    latest.current.props.onRequestCrossLink(linkMenu.fromId, { x: linkMenu.x, y: linkMenu.y });
  };

  const connectionFrom = connection && rects.get(connection.fromId);
  const layout = listMode.layout;
  // The list shows once every card of it is read: its rows name the cards.
  const listItems = useMemo(
    () =>
      listOrder.ids.some((id) => pending.has(id))
        ? []
        : listOrder.ids.map((id) => itemById.get(id)).filter((item): item is ProjectItem => item !== undefined),
    [listOrder, itemById, pending],
  );
  const accentOf = (id: number) => accents.get(id) ?? fallbackAccent(props.color);

  return (
    <div
      ref={boardRef}
      className={['board board-wrap', panReady && 'pan-ready', toolName === 'Panning' && 'panning'].filter(Boolean).join(' ')}
      onPointerMove={routeMove}
      onPointerUp={routeUp}
      onPointerCancel={routeCancel}
      {...fileDrop.handlers}
    >
      <BoardTopBar
        barRef={topBarRef}
        hiddenCount={hiddenItems.length}
        selectedCount={selection.size}
        zoom={zoom}
        nextAscending={nextAscending}
        onToggleHidden={() => setHiddenPanel((panel) => ({ open: !panel.open, selected: null }))}
        onCreate={(kind) => void createCard(kind)}
        onVoiceMemo={() => void voiceMemo.start()}
        onArrange={arrangeBy}
        onRestoreUserPositions={() => void restoreUserPositions()}
        onDeleteSelected={() => void deleteSelected()}
        onZoom={applyZoom}
        listMode={listMode.on}
        canList={visibleItems.length > 0}
        sortKey={sortKey}
        onSort={chooseSort}
        onEnterList={listMode.enter}
        onLeaveList={listMode.leave}
      />

      <div className={listMode.on ? 'board-scroll fs-lock' : 'board-scroll'} ref={scrollRef} onPointerDown={pressScrollArea}>
        <div className="board-spacer" style={{ width: CANVAS_W * zoom, height: CANVAS_H * zoom }}>
          <div className="board-canvas" ref={canvasRef} style={{ transform: `scale(${zoom})` }} onPointerDown={pressCanvas}>
            <EdgeMarkers color={edgeColor} />
            {edgeViews.map((edge) => (
              <DependencyEdge
                key={edge.depId}
                edge={edge}
                color={edgeColor}
                selected={selectedDep === edge.depId}
                onSelect={selectEdge}
                onRemove={removeEdge}
              />
            ))}
            {crossEdgeViews.map((edge) => (
              <DependencyEdge
                key={`cross-${edge.depId}`}
                edge={edge}
                cross
                color={edgeColor}
                selected={selectedCross === edge.depId}
                onSelect={selectCrossEdge}
                onRemove={removeCrossEdge}
              />
            ))}
            {props.externalItems.map((item) => {
              const rect = externalRects.get(item.id)!;
              return (
                <ExternalCard
                  key={`ext-${item.id}`}
                  item={item}
                  x={rect.x}
                  y={rect.y}
                  accent={props.folderColors.get(item.project_id) ?? edgeColor}
                  onPointerDown={pressExternal}
                />
              );
            })}
            {linkMenu && (
              <LinkMenu
                x={linkMenu.x}
                y={linkMenu.y}
                onCreate={(kind) => void createLinked(kind)}
                onCrossLink={requestCrossLink}
              />
            )}
            {connection && connectionFrom && (
              <ConnectionPreviewPath
                from={outAnchor(connectionFrom)}
                to={connection.snapId !== null ? inAnchor(rects.get(connection.snapId)!) : connection.point}
                color={edgeColor}
              />
            )}
            {marquee && (
              <div className="board-marquee" style={{ left: marquee.x, top: marquee.y, width: marquee.w, height: marquee.h }} />
            )}
            {drawnIds.map((id) => {
              const item = itemById.get(id);
              if (!item || editorById.has(id) || pending.has(id)) return null;
              const isDragging = !!dragging?.ids.has(id);
              const rect = rects.get(id)!;
              return (
                <BoardCard
                  key={item.id}
                  item={item}
                  x={rect.x}
                  y={rect.y}
                  w={rect.w}
                  h={rect.h}
                  z={menuFor === item.id ? EDITOR_Z_BASE - 1 : zIndex.get(item.id)}
                  accent={accentOf(item.id)}
                  dragging={isDragging}
                  selected={selection.has(item.id)}
                  dropMove={isDragging && !!dragging?.outside}
                  snapTarget={connection?.snapId === item.id}
                  menuOpen={menuFor === item.id}
                  badge={badges.get(item.id)}
                  handlers={handlers}
                />
              );
            })}
            {listMode.on && (
              <div
                className="board-fs-backdrop"
                style={{ left: region.x, top: region.y, width: region.width, height: region.height, zIndex: EDITOR_Z_BASE - 1 }}
              />
            )}
            {CardEditor &&
              editors.map((frame, index) => {
                const item = itemById.get(frame.id);
                if (!item || pending.has(frame.id)) return null;
                const fullscreen = listMode.fullscreenId === frame.id && layout !== null;
                return (
                  <div key={frame.id} className="board-editor-slot" style={{ zIndex: EDITOR_Z_BASE + index }}>
                    <CardEditor
                      item={item}
                      rect={fullscreen ? fullscreenRect(layout, region, zoom) : frame}
                      fullscreen={fullscreen}
                      onExitFullscreen={listMode.leave}
                      isFresh={fresh.has(frame.id)}
                      zoom={zoom}
                      accent={accentOf(frame.id)}
                      onPatchItem={patchItem}
                      onDateBlur={dateBlur}
                      onDeleteItem={deleteFromEditor}
                      onFrameMove={frames.moveFrame}
                      onFrameResize={frames.resizeFrame}
                      onResizeEnd={frames.resizeEnd}
                      onBringToFront={frames.bringEditorToFront}
                      onClose={frames.closeEditor}
                      registerClose={frames.registerClose}
                      unregisterClose={frames.unregisterClose}
                      onGenerateTodo={generateTodo}
                      getLinkedMemos={getLinkedMemos}
                      {...liveSearch.editorProps}
                    />
                  </div>
                );
              })}
            {frontEditor !== null &&
              liveSearch.renderHost(
                itemById.get(frontEditor),
                // Beside the full-screen editor where the list mode left room for it, not over it.
                frontEditor === listMode.fullscreenId && layout ? fullscreenRect(layout, region, zoom) : editorById.get(frontEditor),
                zoom,
                region,
                EDITOR_Z_BASE + editors.length,
              )}
          </div>
        </div>
      </div>

      {layout && (
        <FileList
          items={listItems}
          layout={layout}
          activeId={listMode.fullscreenId}
          sortKey={sortKey}
          accentOf={accentOf}
          onSelect={(id) => listMode.show(id)}
          onToggleFavorite={(id) => handlers.toggleFavorite(id)}
        />
      )}
      {layout && listMode.fullscreenId === null && (
        <div className="board-fs-empty" style={{ left: layout.editorLeft, top: layout.top, width: layout.emptyW, height: layout.height }}>
          왼쪽 목록에서 메모 또는 할일을 선택하세요
        </div>
      )}
      {itemsLoaded && visibleItems.length === 0 && (
        <div className="board-empty">
          <p>표시할 항목이 없습니다</p>
          <p className="board-muted">위 버튼으로 할 일이나 메모를 추가하면 카드로 표시됩니다.</p>
        </div>
      )}
      {minimapShown && (
        <Minimap
          cards={visibleItems.map((item) => ({ id: item.id, kind: item.kind, rect: rects.get(item.id)!, accent: accentOf(item.id) }))}
          visible={region}
          onCenter={centerOn}
          onDragChange={setMinimapDragging}
        />
      )}
      {hiddenPanel.open && (
        <HiddenPanel
          items={loadedHidden}
          selectedId={hiddenPanel.selected}
          onSelect={(id) => setHiddenPanel({ open: true, selected: id })}
          onRestore={(id) => setHidden(id, false)}
          onDelete={(item, anchor) =>
            void props.onDeleteItem(item, anchor).then((deleted) => deleted && setHiddenPanel((panel) => ({ ...panel, selected: null })))
          }
          onCloseDetail={() => setHiddenPanel((panel) => ({ ...panel, selected: null }))}
          onOpen={(id) => openEditor(id)}
        />
      )}
      {hideToast && <div className="board-toast">{hideToast}</div>}
      {notice && <div className="board-import-notice">{notice}</div>}
      {voiceMemo.openFor !== null && <VoiceMemoModal key={voiceMemo.openFor} onAppend={voiceMemo.append} onClose={voiceMemo.close} />}
      {fileDrop.overlay && (
        <div className="board-import-overlay">
          <p>여기에 놓으면 메모로 추가됩니다</p>
          <p className="board-muted">.txt · .md 파일</p>
        </div>
      )}
      {fileDrop.notice && <div className="board-import-notice">{fileDrop.notice}</div>}
      {ghost && <DragGhost ghost={ghost} items={itemById} />}
      {todos.preview && (
        <TodoPreviewModal
          result={todos.preview.result}
          error={todos.preview.error}
          showTitle
          onApply={(title, list) => void todos.apply(title, list)}
          onClose={todos.close}
          container={boardRef.current?.closest('.task-view') ?? document.body}
        />
      )}
    </div>
  );
}
