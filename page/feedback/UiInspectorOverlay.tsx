// The screen inspector: a crosshair layer above the whole page that names the
// screen area under the pointer and hands the label to `onPick` on a click.
// Escape is caught before any other key handler of the page.
import { Check } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useFocusTrap } from '../focus/useFocusTrap';
import { screenAreaPath, type ElementDescription } from './screenAreas';

export interface UiInspectorOverlayProps {
  onPick(label: string): void;
  onDone(): void;
  onCancel(): void;
}

interface Found {
  label: string;
  rect: { left: number; top: number; width: number; height: number };
}

const TAG_HEIGHT = 26;
const TAG_GAP = 4;

function describe(element: Element): ElementDescription {
  return { classes: [...element.classList], title: element.getAttribute('title') ?? '' };
}

/** The innermost page element at the point (never the inspector) and its ancestors. */
function chainAt(x: number, y: number, layer: Element | null): Element[] {
  const top = document.elementsFromPoint(x, y).find((element) => !layer?.contains(element));
  const chain: Element[] = [];
  for (let element: Element | null = top ?? null; element; element = element.parentElement) chain.push(element);
  return chain;
}

function locate(x: number, y: number, layer: Element | null): Found | null {
  const chain = chainAt(x, y, layer);
  const path = screenAreaPath(chain.map(describe));
  if (!path) return null;
  const { left, top, width, height } = chain[path.deepestIndex].getBoundingClientRect();
  return { label: path.label, rect: { left, top, width, height } };
}

export function UiInspectorOverlay({ onPick, onDone, onCancel }: UiInspectorOverlayProps) {
  const [found, setFound] = useState<Found | null>(null);
  const [lastPicked, setLastPicked] = useState<string | null>(null);
  const layer = useFocusTrap<HTMLDivElement>();
  const point = useRef<{ x: number; y: number } | null>(null);
  const frame = useRef(0);
  const callbacks = useRef({ onCancel });
  callbacks.current = { onCancel };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      callbacks.current.onCancel();
    };
    const onResize = () => {
      if (point.current) setFound(locate(point.current.x, point.current.y, layer.current));
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', onResize);
      cancelAnimationFrame(frame.current);
    };
  }, []);

  const onPointerMove = (event: React.PointerEvent) => {
    point.current = { x: event.clientX, y: event.clientY };
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      if (point.current) setFound(locate(point.current.x, point.current.y, layer.current));
    });
  };

  const onClick = (event: React.MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if ((event.target as Element).closest('.ui-inspector-hint')) return;
    point.current = { x: event.clientX, y: event.clientY };
    const here = locate(event.clientX, event.clientY, layer.current);
    setFound(here);
    if (!here) return;
    setLastPicked(here.label);
    onPick(here.label);
  };

  const tagTop = found
    ? found.rect.top - TAG_HEIGHT - TAG_GAP >= 0
      ? found.rect.top - TAG_HEIGHT - TAG_GAP
      : found.rect.top + found.rect.height + 6
    : 0;
  const tagLeft = found ? Math.max(8, Math.min(found.rect.left, window.innerWidth - 308)) : 0;

  return createPortal(
    <div
      ref={layer}
      className="ui-inspector-layer"
      onPointerMove={onPointerMove}
      onClick={onClick}
      onContextMenu={(event) => event.preventDefault()}
    >
      {found && (
        <>
          <div className="ui-inspector-box" style={found.rect} />
          <div className="ui-inspector-tag" style={{ top: tagTop, left: tagLeft }}>
            {found.label}
          </div>
        </>
      )}
      <div className="ui-inspector-hint">
        <span>
          {lastPicked === null
            ? '화면 영역을 클릭하면 이름이 요청에 삽입됩니다 · Esc: 돌아가기'
            : `'${lastPicked}' 삽입됨 — 계속 클릭하거나 완료를 누르세요`}
        </span>
        <button type="button" onClick={onDone}>
          <Check size={14} />
          완료
        </button>
      </div>
    </div>,
    document.body,
  );
}
