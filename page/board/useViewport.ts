// The board's viewport: the zoom (kept per device), the visible region of the
// canvas (measured on scrolling and resizing, before the first paint), Ctrl+
// wheel zooming at the pointer, and scrolling to a point or a card.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { measureEachFrame } from '../platform/frames';
import { loadZoom, saveZoom } from './boardStorage';
import { anchoredScroll, centeredScroll, stepZoom, visibleRegion, type Point, type Rect, type Region } from './geometry';

export interface Viewport {
  scrollRef: RefObject<HTMLDivElement | null>;
  zoom: number;
  /** The zoom as of now, also between a change and its render. */
  zoomNow(): number;
  /** The visible region as last drawn. */
  region: Region;
  /** The visible region as of now. */
  currentRegion(): Region;
  /** Zooms to `next`, keeping the screen point `anchor` (default: the view's centre) over the same canvas point. */
  applyZoom(next: number, anchor?: Point): void;
  centerOn(point: Point): void;
  scrollToCard(rect: Rect): void;
}

/** `onZoomed` hears each zoom change with the region it will show; while `zoomLocked` answers true, zooming is ignored. */
export function useViewport(onZoomed: (zoom: number, region: Region) => void, zoomLocked: () => boolean): Viewport {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [zoom, setZoom] = useState(loadZoom);
  // Measured before the first paint; until then nothing beyond the top-left corner is drawn.
  const [region, setRegion] = useState<Region>({ x: 0, y: 0, width: 0, height: 0 });
  const zoomRef = useRef(zoom);
  const pendingScroll = useRef<Point | null>(null);
  const zoomed = useRef(onZoomed);
  zoomed.current = onZoomed;
  const locked = useRef(zoomLocked);
  locked.current = zoomLocked;

  const zoomNow = useCallback(() => zoomRef.current, []);
  const currentRegion = useCallback((): Region => visibleRegion(scrollRef.current, zoomRef.current), []);

  const applyZoom = useCallback((next: number, anchor?: Point) => {
    const scroll = scrollRef.current;
    const old = zoomRef.current;
    if (!scroll || next === old || locked.current()) return;
    const ax = anchor?.x ?? scroll.clientWidth / 2;
    const ay = anchor?.y ?? scroll.clientHeight / 2;
    const left = anchoredScroll(scroll.scrollLeft, ax, old, next);
    const top = anchoredScroll(scroll.scrollTop, ay, old, next);
    pendingScroll.current = { x: left, y: top };
    zoomRef.current = next;
    setZoom(next);
    saveZoom(next);
    zoomed.current(next, visibleRegion({ scrollLeft: left, scrollTop: top, clientWidth: scroll.clientWidth, clientHeight: scroll.clientHeight }, next));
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
      applyZoom(stepZoom(zoomRef.current, event.deltaY < 0 ? 1 : -1), { x: event.clientX - box.left, y: event.clientY - box.top });
    };
    scroll.addEventListener('wheel', onWheel, { passive: false });
    return () => scroll.removeEventListener('wheel', onWheel);
  }, [applyZoom]);

  useLayoutEffect(() => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    const measure = () => {
      const next = visibleRegion(scroll, zoomRef.current);
      setRegion((current) =>
        current.x === next.x && current.y === next.y && current.width === next.width && current.height === next.height ? current : next,
      );
    };
    measure();
    return measureEachFrame(scroll, measure);
  }, []);

  const centerOn = useCallback((point: Point) => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    const z = zoomRef.current;
    scroll.scrollTo(point.x * z - scroll.clientWidth / 2, point.y * z - scroll.clientHeight / 2);
  }, []);

  const scrollToCard = useCallback((rect: Rect) => {
    const scroll = scrollRef.current;
    if (!scroll) return;
    const to = centeredScroll(rect, zoomRef.current, { width: scroll.clientWidth, height: scroll.clientHeight });
    scroll.scrollTo(to.x, to.y);
  }, []);

  return { scrollRef, zoom, zoomNow, region, currentRegion, applyZoom, centerOn, scrollToCard };
}
