// A card of another folder drawn on this board where a cross link reaches
// it: fixed size, dashed, in its own folder's colour. Dragged it moves on
// this board only; clicked it opens its folder.
import { memo, type CSSProperties, type PointerEvent } from 'react';
import type { ExternalItem } from '../data/dataApi';
import { CardText } from './CardText';
import { displayTitle } from './cardDisplay';
import { CARD_DEFAULT_H, CARD_DEFAULT_W } from './constants';

export interface ExternalCardProps {
  item: ExternalItem;
  x: number;
  y: number;
  accent: string;
  onPointerDown(id: number, event: PointerEvent<HTMLElement>): void;
}

function ExternalCardView({ item, x, y, accent, onPointerDown }: ExternalCardProps) {
  const style = { left: x, top: y, width: CARD_DEFAULT_W, height: CARD_DEFAULT_H, '--board-accent': accent } as CSSProperties;
  return (
    <div
      className={`board-card external ${item.kind}`}
      style={style}
      title={`'${item.project_name}' 폴더의 카드 — 클릭해 이동`}
      data-external-port={item.id}
      onPointerDown={(event) => onPointerDown(item.id, event)}
    >
      <div className="board-card-head">
        <span className="board-card-folder-badge">{item.project_name}</span>
        {item.kind === 'todo' && item.completed && <span className="board-card-done">완료</span>}
      </div>
      <div className="board-card-title">
        <span className={item.kind === 'todo' ? 'board-card-todo-icon' : 'board-card-memo-icon'} />
        {displayTitle(item)}
      </div>
      <div className="board-card-body">
        <CardText content={item.content} width={CARD_DEFAULT_W} height={CARD_DEFAULT_H} />
      </div>
    </div>
  );
}

export const ExternalCard = memo(ExternalCardView);
