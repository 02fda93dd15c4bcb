// The minimap: every visible card at scale 0.06 and the visible region as a
// frame. A press and drag on it scrolls the pointed point to the middle.
import { useRef, type PointerEvent } from 'react';
import { MINIMAP_H, MINIMAP_SCALE, MINIMAP_W } from './constants';
import type { Point, Rect, Region } from './geometry';

export interface MinimapCard {
  id: number;
  kind: string;
  rect: Rect;
  accent: string;
}

interface MinimapProps {
  cards: readonly MinimapCard[];
  visible: Region;
  /** Scrolls so that the canvas point is in the middle of the scroll area. */
  onCenter(point: Point): void;
  onDragChange(dragging: boolean): void;
}

export function Minimap({ cards, visible, onCenter, onDragChange }: MinimapProps) {
  const ref = useRef<HTMLDivElement>(null);
  const center = (event: PointerEvent) => {
    const box = ref.current!.getBoundingClientRect();
    onCenter({ x: (event.clientX - box.left) / MINIMAP_SCALE, y: (event.clientY - box.top) / MINIMAP_SCALE });
  };
  return (
    <div
      ref={ref}
      className="board-minimap"
      style={{ width: MINIMAP_W, height: MINIMAP_H }}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.stopPropagation();
        event.currentTarget.setPointerCapture(event.pointerId);
        onDragChange(true);
        center(event);
      }}
      onPointerMove={(event) => {
        if (event.currentTarget.hasPointerCapture(event.pointerId)) center(event);
      }}
      onPointerUp={() => onDragChange(false)}
      onPointerCancel={() => onDragChange(false)}
    >
      {cards.map(({ id, kind, rect, accent }) => (
        <div
          key={id}
          className={`board-minimap-card ${kind}`}
          style={{
            left: rect.x * MINIMAP_SCALE,
            top: rect.y * MINIMAP_SCALE,
            width: rect.w * MINIMAP_SCALE,
            height: rect.h * MINIMAP_SCALE,
            borderColor: accent,
          }}
        />
      ))}
      <div
        className="board-minimap-view"
        style={{
          left: visible.x * MINIMAP_SCALE,
          top: visible.y * MINIMAP_SCALE,
          width: visible.width * MINIMAP_SCALE,
          height: visible.height * MINIMAP_SCALE,
        }}
      />
    </div>
  );
}
