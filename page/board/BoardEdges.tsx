// Dependency edges, each in its own full-canvas layer whose z-index is the
// higher one of its two cards, so an edge stays above the cards it joins;
// cross-folder edges, dashed and grey; and the preview of a connection
// being dragged.
import { memo } from 'react';
import { CANVAS_H, CANVAS_W } from './constants';
import { ARROW_INSET, edgePath, type Point } from './geometry';

export interface EdgeView {
  /** The link row's id. */
  depId: number;
  fromId: number;
  toId: number;
  from: Point;
  /** The target's in-anchor. */
  to: Point;
  z: number | undefined;
  faded: boolean;
}

/** The arrowhead markers, drawn once below everything else. */
export function EdgeMarkers({ color }: { color: string }) {
  return (
    <svg className="board-edge-defs" width={0} height={0}>
      <defs>
        <marker id="board-arrowhead" markerWidth={8} markerHeight={8} refX={7} refY={4} orient="auto" markerUnits="userSpaceOnUse">
          <path d="M 0 0 L 8 4 L 0 8 z" style={{ fill: color }} />
        </marker>
        <marker id="board-arrowhead-cross" markerWidth={8} markerHeight={8} refX={7} refY={4} orient="auto" markerUnits="userSpaceOnUse">
          <path d="M 0 0 L 8 4 L 0 8 z" style={{ fill: 'var(--text-muted)' }} />
        </marker>
      </defs>
    </svg>
  );
}

interface DependencyEdgeProps {
  edge: EdgeView;
  /** A cross-folder edge is dashed and grey. */
  cross?: boolean;
  color: string;
  selected: boolean;
  onSelect(depId: number): void;
  onRemove(fromId: number, toId: number): void;
}

const CROSS_COLOR = 'var(--text-muted)';

function DependencyEdgeView({ edge, cross, color, selected, onSelect, onRemove }: DependencyEdgeProps) {
  const { from, to } = edge;
  const path = edgePath(from.x, from.y, to.x - ARROW_INSET, to.y);
  const mid = { x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 };
  return (
    <svg
      className={edge.faded ? 'board-edge-layer faded' : 'board-edge-layer'}
      width={CANVAS_W}
      height={CANVAS_H}
      style={{ zIndex: edge.z }}
      data-dep-id={cross ? undefined : edge.depId}
      data-cross-id={cross ? edge.depId : undefined}
    >
      <path className="board-edge-hit" d={path} onClick={() => onSelect(edge.depId)} />
      <path
        className={selected ? 'board-edge selected' : 'board-edge'}
        d={path}
        style={{ stroke: cross ? CROSS_COLOR : color }}
        strokeWidth={selected ? 2.5 : 1.5}
        strokeDasharray={cross ? '6 4' : undefined}
        fill="none"
        markerEnd={cross ? 'url(#board-arrowhead-cross)' : 'url(#board-arrowhead)'}
      />
      {selected && (
        <g className="board-edge-delete" transform={`translate(${mid.x} ${mid.y})`} onClick={() => onRemove(edge.fromId, edge.toId)}>
          <circle r={9} />
          <path d="M -3.5 -3.5 L 3.5 3.5 M 3.5 -3.5 L -3.5 3.5" />
        </g>
      )}
    </svg>
  );
}

export const DependencyEdge = memo(DependencyEdgeView, (a, b) =>
  a.cross === b.cross &&
  a.color === b.color &&
  a.selected === b.selected &&
  a.onSelect === b.onSelect &&
  a.onRemove === b.onRemove &&
  a.edge.depId === b.edge.depId &&
  a.edge.from.x === b.edge.from.x &&
  a.edge.from.y === b.edge.from.y &&
  a.edge.to.x === b.edge.to.x &&
  a.edge.to.y === b.edge.to.y &&
  a.edge.z === b.edge.z &&
  a.edge.faded === b.edge.faded,
);

/** The connection being dragged: to the pointer, or to the snapped in-anchor. */
export function ConnectionPreviewPath({ from, to, color }: { from: Point; to: Point; color: string }) {
  return (
    <svg className="board-edge-layer preview" width={CANVAS_W} height={CANVAS_H}>
      <path d={edgePath(from.x, from.y, to.x, to.y)} style={{ stroke: color }} strokeWidth={1.5} strokeDasharray="4 3" fill="none" />
    </svg>
  );
}
