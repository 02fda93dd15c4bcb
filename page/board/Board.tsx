// The folder board: the visible cards of one folder on the 3000 × 2000
// canvas, with zoom, panning and a minimap; cards are dragged alone or as a
// selection, dropped on a sidebar folder, resized, hidden with the cards
// that depend on them, arranged, and opened in editors on the canvas.
// Gestures are tools (tools/): the board hands them a context over its state
// and routes pointer moves and releases to the active one.
import { Minus, Plus } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent } from 'react';
import { parseChecklist, isChecklistDone, serializeChecklist } from '../data/checklist';
import type { ProjectItem } from '../data/dataApi';
import { isExternalLinkTarget } from '../editor';
import { byCreation, byTitle, descending, arrangeTopOffset, planArrangement, type CardComparator } from './arrange';
import { BoardCard, type CardHandlers } from './BoardCard';
import { ConnectionPreviewPath, DependencyEdge, EdgeMarkers, type EdgeView } from './BoardEdges';
import { getBoardLastView, setBoardLastView } from './boardLastView';
import type { BoardProps, CardKind } from './boardProps';
import { loadStackSort, loadZoom, saveZoom } from './boardStorage';
import { displayTitle } from './cardDisplay';
import { CardEditor } from './CardEditor';
import { cardAccents, fallbackAccent, nextListOrder, type ListOrder } from './cardOrder';
import { copyText } from './clipboard';
import { cullCards, cullingRect, edgeMayShow } from './culling';
import { CANVAS_H, CANVAS_W, HIDE_TOAST_MS } from './constants';
import { DragGhost } from './DragGhost';
import { useLiveSearch } from './useLiveSearch';
import {
  anchoredScroll,
  cardPosition,
  cardSize,
  centeredScroll,
  clampEditorRect,
  clampToCanvas,
  editorCanvasRect,
  editorOpenSize,
  inAnchor,
  newCardPoint,
  outAnchor,
  stepZoom,
  storedCardSize,
  storedEditorSize,
  visibleRegion,
  type Point,
  type Rect,
  type Region,
  type Size,
} from './geometry';
import { HiddenPanel } from './HiddenPanel';
import { dependentsOf, hideToastText } from './hiding';
import { Minimap } from './Minimap';
import { startConnectingPort } from './tools/ConnectingPort';
import { startMarquee } from './tools/Marquee';
import { startPanning } from './tools/Panning';
import { startPointingCard } from './tools/PointingCard';
import { startResizing } from './tools/Resizing';
import { IDLE, type ConnectionPreview, type DragGhost as Ghost, type PointerInfo, type ToolContext, type ToolState } from './tools/ToolContext';
import { useOutsidePress, useSpaceHeld } from './useBoardKeys';
import './Board.css';

/** An open editor: canvas position, screen size, and whether the user moved it. */
interface EditorFrame extends Rect {
  id: number;
  moved: boolean;
}

/** Editors lie above every card, in their own order. */
const EDITOR_Z_BASE = 100_000;

const NO_POSITIONS: ReadonlyMap<number, Point> = new Map();
const NO_SIZES: ReadonlyMap<number, Size> = new Map();
const NO_IDS: ReadonlySet<number> = new Set();

const pointerInfo = (event: { clientX: number; clientY: number }): PointerInfo => ({
  clientX: event.clientX,
  clientY: event.clientY,
  under: () => document.elementFromPoint(event.clientX, event.clientY),
});

const merged = <V,>(map: ReadonlyMap<number, V>, entries: Iterable<readonly [number, V]>) => new Map([...map, ...entries]);

/** The editors with the one of the card last, in front. */
function editorToFront(list: EditorFrame[], id: number): EditorFrame[] {
  const frame = list.find((f) => f.id === id);
  return !frame || list.at(-1) === frame ? list : [...list.filter((f) => f !== frame), frame];
}

export function Board(props: BoardProps) {
  const { items, deps, projectId, itemsLoaded } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLDivElement>(null);
  const topBarRef = useRef<HTMLDivElement>(null);

  const [localPositions, setLocalPositions] = useState(NO_POSITIONS);
  const [localSizes, setLocalSizes] = useState(NO_SIZES);
  const [selection, setSelection] = useState(NO_IDS);
  const [dragging, setDragging] = useState<{ ids: ReadonlySet<number>; outside: boolean } | null>(null);
  const [ghost, setGhost] = useState<Ghost | null>(null);
  const [marquee, setMarquee] = useState<Rect | null>(null);
  const [connection, setConnection] = useState<ConnectionPreview | null>(null);
  const [editors, setEditors] = useState<EditorFrame[]>([]);
  const [zOrder, setZOrder] = useState<number[]>([]);
  const [zoom, setZoom] = useState(loadZoom);
  const [toolName, setToolName] = useState<ToolState['name']>('Idle');
  const [minimapDragging, setMinimapDragging] = useState(false);
  // Measured before the first paint; until then nothing beyond the top-left corner is drawn.
  const [region, setRegion] = useState<Region>({ x: 0, y: 0, width: 0, height: 0 });
  const [menuFor, setMenuFor] = useState<number | null>(null);
  const [selectedDep, setSelectedDep] = useState<number | null>(null);
  const [hiddenPanel, setHiddenPanel] = useState<{ open: boolean; selected: number | null }>({ open: false, selected: null });
  const [hideToast, setHideToast] = useState<string | null>(null);
  const [fresh, setFresh] = useState(NO_IDS);
  const [nextAscending, setNextAscending] = useState({ date: true, title: true });
  const [sortKey] = useState(loadStackSort);
  const panReady = useSpaceHeld();

  const toolRef = useRef<ToolState>(IDLE);
  const closeFns = useRef(new Map<number, () => void>());
  const pendingScroll = useRef<Point | null>(null);
  const hoverFolder = useRef<number | null>(null);

  // ---- derived views of the records ----
  const itemById = useMemo(() => new Map(items.map((item) => [item.id, item])), [items]);
  const visibleItems = useMemo(() => items.filter((item) => !item.hidden), [items]);
  const hiddenItems = useMemo(() => items.filter((item) => item.hidden), [items]);
  const rects = useMemo(() => {
    const map = new Map<number, Rect>();
    visibleItems.forEach((item, index) => {
      map.set(item.id, { ...cardPosition(item, index, localPositions.get(item.id)), ...cardSize(item, localSizes.get(item.id)) });
    });
    return map;
  }, [visibleItems, localPositions, localSizes]);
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

  const latest = useRef({ props, rects, selection, editors, zoom, itemById, visibleItems, depTargets, panReady });
  latest.current = { props, rects, selection, editors, zoom, itemById, visibleItems, depTargets, panReady };

  const currentRegion = useCallback((): Region => visibleRegion(scrollRef.current, latest.current.zoom), []);

  // ---- z-order, editors ----
  const bringToFront = useCallback((id: number) => {
    setZOrder((order) => (order.at(-1) === id ? order : [...order.filter((other) => other !== id), id]));
  }, []);

  const openEditor = useCallback(
    (id: number, given?: ProjectItem) => {
      setHiddenPanel((panel) => (panel.selected === null ? panel : { ...panel, selected: null }));
      setEditors((list) => {
        if (list.some((frame) => frame.id === id)) return editorToFront(list, id);
        const { itemById: byId, rects: now, zoom: z } = latest.current;
        const item = given ?? byId.get(id);
        if (!item) return list;
        const size = editorOpenSize(item);
        const at =
          now.get(id) ?? (item.pos_x !== null && item.pos_y !== null ? { x: item.pos_x, y: item.pos_y } : newCardPoint(currentRegion()));
        return [...list, { id, ...clampEditorRect(at, size, z, currentRegion()), ...size, moved: false }];
      });
    },
    [currentRegion],
  );

  const closeEditor = useCallback(
    (id: number, discard?: boolean) => {
      const { editors: frames, props: current, rects: now, itemById: byId } = latest.current;
      const frame = frames.find((f) => f.id === id);
      setFresh((ids) => (ids.has(id) ? new Set([...ids].filter((other) => other !== id)) : ids));
      setEditors((list) => list.filter((f) => f.id !== id));
      if (discard) {
        current.onDiscardItem(id);
        return;
      }
      const item = byId.get(id);
      if (frame?.moved && item) {
        const at = clampToCanvas(frame, now.get(id) ?? cardSize(item));
        const rounded = { x: Math.round(at.x), y: Math.round(at.y) };
        setLocalPositions((map) => merged(map, [[id, rounded]]));
        current.onMoveItem(id, rounded.x, rounded.y);
      }
      bringToFront(id);
    },
    [bringToFront],
  );

  const bringEditorToFront = useCallback((id: number) => setEditors((list) => editorToFront(list, id)), []);

  const closeAllEditors = useCallback(() => {
    for (const close of [...closeFns.current.values()]) close();
  }, []);

  const registerClose = useCallback((id: number, close: () => void) => closeFns.current.set(id, close), []);
  const unregisterClose = useCallback((id: number) => closeFns.current.delete(id), []);
  const moveFrame = useCallback((id: number, x: number, y: number) => {
    setEditors((list) => list.map((f) => (f.id === id ? { ...f, x, y, moved: true } : f)));
  }, []);
  const resizeFrame = useCallback((id: number, w: number, h: number) => {
    setEditors((list) => list.map((f) => (f.id === id ? { ...f, w, h } : f)));
  }, []);
  const resizeEnd = useCallback((id: number) => {
    const frame = latest.current.editors.find((f) => f.id === id);
    if (frame) latest.current.props.onResizeItem(id, storedEditorSize(frame));
  }, []);
  const deleteFromEditor = useCallback(async (item: ProjectItem, anchor: Point) => {
    const deleted = await latest.current.props.onDeleteItem(item, anchor);
    if (deleted) setEditors((list) => list.filter((f) => f.id !== item.id));
    return deleted;
  }, []);
  const patchItem = useCallback((id: number, patch: Parameters<BoardProps['onPatchItem']>[1]) => latest.current.props.onPatchItem(id, patch), []);
  const dateBlur = useCallback<BoardProps['onDateBlur']>((item, field, value) => latest.current.props.onDateBlur(item, field, value), []);

  // Editors of cards that are gone (deleted elsewhere, moved away) close without saving a position.
  useEffect(() => {
    if (editors.some((frame) => !itemById.has(frame.id))) setEditors((list) => list.filter((frame) => itemById.has(frame.id)));
  }, [editors, itemById]);

  const backgroundClick = useCallback(() => {
    setSelectedDep(null);
    setSelection(NO_IDS);
    closeAllEditors();
  }, [closeAllEditors]);

  // ---- the tools' context ----
  const setTool = useCallback((tool: ToolState) => {
    toolRef.current = tool;
    setToolName(tool.name);
  }, []);

  const ctx = useMemo<ToolContext>(
    () => ({
      zoom: () => latest.current.zoom,
      toCanvas(clientX, clientY) {
        const box = canvasRef.current!.getBoundingClientRect();
        const z = latest.current.zoom;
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
      setTool,
      finish: () => setTool(IDLE),
    }),
    [openEditor, backgroundClick, setTool],
  );

  // No text selection while a gesture runs.
  useEffect(() => {
    if (toolName === 'Idle') return;
    document.body.classList.add('zq-drag-no-select');
    window.getSelection()?.removeAllRanges();
    return () => document.body.classList.remove('zq-drag-no-select');
  }, [toolName]);

  // ---- card handlers: one stable object for every card ----
  const toggleSelected = (id: number) =>
    setSelection((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const setHidden = useCallback((id: number, hidden: boolean) => {
    const { itemById: byId, props: current } = latest.current;
    const changed = [id, ...dependentsOf(id, current.deps)].filter((other) => {
      const item = byId.get(other);
      return item !== undefined && item.hidden !== hidden;
    });
    for (const other of changed) void current.onPatchItem(other, { hidden });
    return changed.filter((other) => other !== id).length;
  }, []);

  const handlers = useMemo<CardHandlers>(() => {
    const canStart = (event: PointerEvent) => event.button === 0 && !latest.current.panReady && toolRef.current === IDLE;
    return {
      pointerDown(id, event) {
        if (!canStart(event) || isExternalLinkTarget(event.target as Element)) return;
        if (event.shiftKey) {
          toggleSelected(id);
          return;
        }
        bringToFront(id);
        event.currentTarget.setPointerCapture(event.pointerId);
        setTool(startPointingCard(ctx, id, pointerInfo(event)));
      },
      outPortDown(id, event) {
        if (!canStart(event)) return;
        event.stopPropagation();
        event.currentTarget.setPointerCapture(event.pointerId);
        setTool(startConnectingPort(ctx, id, pointerInfo(event)));
      },
      resizeDown(id, event) {
        if (!canStart(event)) return;
        event.stopPropagation();
        event.currentTarget.setPointerCapture(event.pointerId);
        setTool(startResizing(ctx, id, pointerInfo(event)));
      },
      toggleEntry(id, index) {
        const item = latest.current.itemById.get(id);
        if (!item) return;
        const entries = parseChecklist(item.content).map((entry, i) => (i === index ? { ...entry, checked: !entry.checked } : entry));
        const done = isChecklistDone(entries);
        void latest.current.props.onPatchItem(id, {
          content: serializeChecklist(entries),
          ...(done !== item.completed ? { completed: done } : {}),
        });
      },
      toggleFavorite(id) {
        const item = latest.current.itemById.get(id);
        if (item) void latest.current.props.onPatchItem(id, { favorite: !item.favorite });
      },
      menuButton(id) {
        bringToFront(id);
        setMenuFor((open) => (open === id ? null : id));
      },
      menuCopy(id) {
        setMenuFor(null);
        void copyText(latest.current.itemById.get(id)?.content ?? '');
      },
      menuHide(id) {
        setMenuFor(null);
        const item = latest.current.itemById.get(id);
        if (!item) return;
        setHideToast(hideToastText(displayTitle(item), setHidden(id, true)));
      },
      async menuApplySize(id) {
        setMenuFor(null);
        const rect = latest.current.rects.get(id);
        if (!rect) return;
        const size = { w: rect.w, h: rect.h };
        const { props: current } = latest.current;
        if (!(await current.onConfirm(`모든 카드 크기를 ${size.w}×${size.h}(으)로 일괄 적용할까요?`, 'apply'))) return;
        const others = latest.current.visibleItems.filter((item) => item.id !== id);
        setLocalSizes((map) => merged(map, latest.current.visibleItems.map((item) => [item.id, size] as const)));
        const stored = storedCardSize(size);
        for (const item of others) current.onResizeItem(item.id, stored);
        current.onSetFolderCardSize(stored);
      },
    };
  }, [ctx, bringToFront, setTool, setHidden]);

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

  // ---- zoom ----
  const applyZoom = useCallback((next: number, anchor?: Point) => {
    const scroll = scrollRef.current;
    const old = latest.current.zoom;
    if (!scroll || next === old) return;
    const ax = anchor?.x ?? scroll.clientWidth / 2;
    const ay = anchor?.y ?? scroll.clientHeight / 2;
    const left = anchoredScroll(scroll.scrollLeft, ax, old, next);
    const top = anchoredScroll(scroll.scrollTop, ay, old, next);
    pendingScroll.current = { x: left, y: top };
    latest.current.zoom = next;
    setZoom(next);
    saveZoom(next);
    const after = visibleRegion({ scrollLeft: left, scrollTop: top, clientWidth: scroll.clientWidth, clientHeight: scroll.clientHeight }, next);
    setEditors((list) => list.map((frame) => ({ ...frame, ...clampEditorRect(frame, frame, next, after) })));
  }, []);

  useLayoutEffect(() => {
    const scroll = scrollRef.current;
    const target = pendingScroll.current;
    if (!scroll || !target) return;
    pendingScroll.current = null;
    scroll.scrollLeft = target.x;
    scroll.scrollTop = target.y;
    setRegion(visibleRegion(scroll, zoom));
  }, [zoom]);

  useEffect(() => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      if (event.deltaY === 0) return;
      const box = scroll.getBoundingClientRect();
      applyZoom(stepZoom(latest.current.zoom, event.deltaY < 0 ? 1 : -1), { x: event.clientX - box.left, y: event.clientY - box.top });
    };
    scroll.addEventListener('wheel', onWheel, { passive: false });
    return () => scroll.removeEventListener('wheel', onWheel);
  }, [applyZoom]);

  // ---- the visible region: what is drawn, and the minimap's frame ----
  useLayoutEffect(() => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setRegion(visibleRegion(scroll, latest.current.zoom)));
    };
    setRegion(visibleRegion(scroll, latest.current.zoom));
    scroll.addEventListener('scroll', measure);
    const observer = new ResizeObserver(measure);
    observer.observe(scroll);
    return () => {
      cancelAnimationFrame(frame);
      scroll.removeEventListener('scroll', measure);
      observer.disconnect();
    };
  }, []);
  const minimapShown = panReady || toolName === 'Panning' || minimapDragging;

  const centerOn = useCallback((point: Point) => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    const z = latest.current.zoom;
    scroll.scrollTo(point.x * z - scroll.clientWidth / 2, point.y * z - scroll.clientHeight / 2);
  }, []);

  const scrollToCard = useCallback((rect: Rect) => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    const to = centeredScroll(rect, latest.current.zoom, { width: scroll.clientWidth, height: scroll.clientHeight });
    scroll.scrollTo(to.x, to.y);
  }, []);

  // ---- new cards ----
  const createCard = useCallback(
    async (kind: CardKind) => {
      const item = await latest.current.props.onCreateItem(kind, '', newCardPoint(currentRegion()));
      if (!item) return;
      setFresh((ids) => new Set(ids).add(item.id));
      openEditor(item.id, item);
    },
    [currentRegion, openEditor],
  );

  useEffect(() => {
    const { onRegisterCreate } = latest.current.props;
    onRegisterCreate((kind) => void createCard(kind));
    return () => onRegisterCreate(null);
  }, [createCard]);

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
    // Runs once, when the items first arrive.
  }, [itemsLoaded]);

  const frontEditor = editors.at(-1)?.id ?? null;
  const liveSearch = useLiveSearch(() => props.onItemsChanged?.());
  useEffect(() => {
    if (!restored.current) return;
    setBoardLastView(projectId, frontEditor === null ? null : { itemId: frontEditor, fullscreen: false });
  }, [projectId, frontEditor]);

  useEffect(() => {
    const id = props.focusItemId;
    if (id === null || !itemsLoaded) return;
    const item = itemById.get(id);
    if (item?.hidden) {
      setHiddenPanel({ open: true, selected: id });
    } else if (item) {
      setHiddenPanel({ open: false, selected: null });
      const rect = rects.get(id);
      if (rect) scrollToCard(rect);
      openEditor(id);
    }
    props.onFocusConsumed();
  }, [props.focusItemId, itemsLoaded]);

  // ---- top bar actions ----
  const arrange = (compare: CardComparator) => {
    const zoomNow = latest.current.zoom;
    const bar = topBarRef.current;
    const cards = [...visibleItems].sort(compare).map((item) => ({ id: item.id, w: rects.get(item.id)!.w, h: rects.get(item.id)!.h }));
    const plan = planArrangement(cards, currentRegion(), arrangeTopOffset(bar ? bar.offsetTop + bar.offsetHeight : null, zoomNow));
    setLocalPositions((map) => merged(map, [...plan].map(([id, r]) => [id, { x: r.x, y: r.y }] as const)));
    const resized = [...plan].filter(([id, r]) => rects.get(id)!.w !== r.w || rects.get(id)!.h !== r.h);
    setLocalSizes((map) => merged(map, resized.map(([id, r]) => [id, { w: r.w, h: r.h }] as const)));
    props.onBulkMove(
      [...plan].map(([item_id, r]) => ({ item_id, pos_x: r.x, pos_y: r.y })),
      false,
    );
    for (const [id, r] of resized) props.onResizeItem(id, storedCardSize(r));
  };

  const arrangeBy = (key: 'date' | 'title') => {
    const compare = key === 'date' ? byCreation : byTitle;
    const ascending = nextAscending[key];
    arrange(ascending ? compare : descending(compare));
    setNextAscending((state) => ({ ...state, [key]: !ascending }));
  };

  const restoreUserPositions = () => {
    const placed = visibleItems.filter((item) => item.user_pos_x !== null && item.user_pos_y !== null);
    if (placed.length === 0) return;
    setLocalPositions((map) => merged(map, placed.map((item) => [item.id, { x: item.user_pos_x!, y: item.user_pos_y! }] as const)));
    props.onBulkMove(
      placed.map((item) => ({ item_id: item.id, pos_x: item.user_pos_x!, pos_y: item.user_pos_y! })),
      false,
    );
  };

  const selectedVisible = visibleItems.filter((item) => selection.has(item.id));
  const deleteSelected = async () => {
    if (await props.onDeleteItems(selectedVisible)) setSelection(NO_IDS);
  };

  // ---- menus, panels, toasts ----
  const closeMenu = useCallback(() => setMenuFor(null), []);
  useOutsidePress(menuFor !== null, '[data-card-menu], .board-card-menu-btn', closeMenu);
  const closeHiddenPanel = useCallback(() => setHiddenPanel({ open: false, selected: null }), []);
  useOutsidePress(hiddenPanel.open, '.board-hidden-area, .board-hidden-toggle', closeHiddenPanel);
  useOutsidePress(selectedDep !== null, '.board-edge-layer', useCallback(() => setSelectedDep(null), []));

  useEffect(() => {
    if (hideToast === null) return;
    const timer = setTimeout(() => setHideToast(null), HIDE_TOAST_MS);
    return () => clearTimeout(timer);
  }, [hideToast]);

  // ---- drawing ----
  const cullArea = useMemo(() => cullingRect(region), [region]);
  const inView = useMemo(() => cullCards(rects, cullArea), [rects, cullArea]);
  const edgeViews = useMemo(() => {
    const views: EdgeView[] = [];
    for (const dep of deps) {
      const fromRect = rects.get(dep.from_item_id);
      const toRect = rects.get(dep.to_item_id);
      if (!fromRect || !toRect) continue;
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
  }, [deps, rects, editorById, zoom, zIndex, dragging, cullArea]);

  const selectEdge = useCallback((depId: number) => setSelectedDep((current) => (current === depId ? null : depId)), []);
  const removeEdge = useCallback((fromId: number, toId: number) => {
    setSelectedDep(null);
    latest.current.props.onRemoveDep(fromId, toId);
  }, []);

  const connectionFrom = connection && rects.get(connection.fromId);
  const titles = useMemo(() => new Map(items.map((item) => [item.id, displayTitle(item)])), [items]);
  const accentOf = (id: number) => accents.get(id) ?? fallbackAccent(props.color);

  return (
    <div
      className={['board', panReady && 'pan-ready', toolName === 'Panning' && 'panning'].filter(Boolean).join(' ')}
      onPointerMove={routeMove}
      onPointerUp={routeUp}
      onPointerCancel={routeCancel}
    >
      <div className="board-topbar" ref={topBarRef}>
        {hiddenItems.length > 0 && (
          <button
            type="button"
            className="board-hidden-toggle"
            title="숨긴 완료 목록 보기"
            onClick={() => setHiddenPanel((panel) => ({ open: !panel.open, selected: null }))}
          >
            완료 {hiddenItems.length}
          </button>
        )}
        <button type="button" title="새 메모 카드 추가" onClick={() => void createCard('memo')}>
          메모
        </button>
        <button type="button" title="새 할 일 카드 추가" onClick={() => void createCard('todo')}>
          할 일
        </button>
        <span className="board-topbar-sep" />
        <button
          type="button"
          title={nextAscending.date ? '생성일 오름차순(오래된 먼저)으로 정렬' : '생성일 내림차순(최신 먼저)으로 정렬'}
          onClick={() => arrangeBy('date')}
        >
          날짜
        </button>
        <button type="button" title={nextAscending.title ? '제목 가나다순으로 정렬' : '제목 역순(하→가)으로 정렬'} onClick={() => arrangeBy('title')}>
          제목
        </button>
        <button type="button" title="사용자가 배치한 위치로 복원" onClick={restoreUserPositions}>
          사용자
        </button>
        {selection.size > 0 && (
          <button type="button" className="board-delete-selected" title="선택한 카드 삭제" onClick={() => void deleteSelected()}>
            삭제 {selection.size}
          </button>
        )}
        <span className="board-zoom">
          <button type="button" title="축소" onClick={() => applyZoom(stepZoom(zoom, -1))}>
            <Minus size={14} />
          </button>
          <button type="button" className="board-zoom-label" title="100%로 재설정" onClick={() => applyZoom(1)}>
            {Math.round(zoom * 100)}%
          </button>
          <button type="button" title="확대" onClick={() => applyZoom(stepZoom(zoom, 1))}>
            <Plus size={14} />
          </button>
        </span>
      </div>

      <div className="board-scroll" ref={scrollRef} onPointerDown={pressScrollArea}>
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
            {visibleItems.map((item) => {
              const isDragging = !!dragging?.ids.has(item.id);
              if (editorById.has(item.id) || !(inView.has(item.id) || isDragging || menuFor === item.id)) return null;
              const rect = rects.get(item.id)!;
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
                  handlers={handlers}
                />
              );
            })}
            {editors.map((frame, index) => {
              const item = itemById.get(frame.id);
              if (!item) return null;
              return (
                <div key={frame.id} className="board-editor-slot" style={{ zIndex: EDITOR_Z_BASE + index }}>
                  <CardEditor
                    item={item}
                    rect={frame}
                    isFresh={fresh.has(frame.id)}
                    zoom={zoom}
                    accent={accentOf(frame.id)}
                    onPatchItem={patchItem}
                    onDateBlur={dateBlur}
                    onDeleteItem={deleteFromEditor}
                    onFrameMove={moveFrame}
                    onFrameResize={resizeFrame}
                    onResizeEnd={resizeEnd}
                    onBringToFront={bringEditorToFront}
                    onClose={closeEditor}
                    registerClose={registerClose}
                    unregisterClose={unregisterClose}
                    {...liveSearch.editorProps}
                  />
                </div>
              );
            })}
            {frontEditor !== null &&
              liveSearch.renderHost(itemById.get(frontEditor), editorById.get(frontEditor), zoom, EDITOR_Z_BASE + editors.length)}
          </div>
        </div>
      </div>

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
          items={hiddenItems}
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
      {ghost && <DragGhost ghost={ghost} titles={titles} />}
    </div>
  );
}
