// One card on the board: a memo with its title and rendered text, or a to-do
// with its checklist and progress. Memoised, with one stable handler object
// from the board, so that moving one card redraws that card only. Its small
// glyphs are text and CSS rather than icon drawings: a board shows hundreds
// of cards at once, and every element counts when they mount.
import { memo, useMemo, type CSSProperties, type PointerEvent } from 'react';
import type { ProjectItem } from '../data/dataApi';
import { CardText } from './CardText';
import { checklistProgress, createdDate, displayTitle, entryCheckName } from './cardDisplay';
import type { CrossBadge } from './links';

/** The board's handlers; each reaches the board's latest state. */
export interface CardHandlers {
  pointerDown(id: number, event: PointerEvent<HTMLElement>): void;
  outPortDown(id: number, event: PointerEvent<HTMLElement>): void;
  inPortDown(id: number, event: PointerEvent<HTMLElement>): void;
  inPortUp(id: number, event: PointerEvent<HTMLElement>): void;
  openBadge(badge: CrossBadge): void;
  resizeDown(id: number, event: PointerEvent<HTMLElement>): void;
  toggleEntry(id: number, index: number): void;
  toggleFavorite(id: number): void;
  menuButton(id: number): void;
  menuCopy(id: number): void;
  menuHide(id: number): void;
  menuApplySize(id: number): void;
}

export interface BoardCardProps {
  item: ProjectItem;
  x: number;
  y: number;
  w: number;
  h: number;
  z: number | undefined;
  accent: string;
  dragging: boolean;
  selected: boolean;
  /** Dragged off the board, where a drop moves it to a folder. */
  dropMove: boolean;
  /** A connection being dragged snaps to this card's in-port. */
  snapTarget: boolean;
  menuOpen: boolean;
  /** The card of another folder this card reaches, when any. */
  badge?: CrossBadge;
  handlers: CardHandlers;
}

/** Presses on these controls must not start a card drag. */
const keepPress = (event: PointerEvent) => event.stopPropagation();

function CardMenu({ id, handlers }: { id: number; handlers: CardHandlers }) {
  return (
    <div className="board-card-menu" data-card-menu onPointerDown={keepPress}>
      <button type="button" title="내용을 클립보드로 복사" onClick={() => handlers.menuCopy(id)}>
        복사
      </button>
      <button type="button" title="카드 숨기기 (연결된 메모 포함)" onClick={() => handlers.menuHide(id)}>
        숨기기
      </button>
      <button type="button" title="이 카드의 크기를 모든 카드에 적용" onClick={() => handlers.menuApplySize(id)}>
        크기 일괄적용
      </button>
    </div>
  );
}

/** What a card shows of its record; it does not change while the card moves or resizes. */
const CardContent = memo(function CardContent(props: { item: ProjectItem; width: number; height: number; handlers: CardHandlers }) {
  const { item, handlers } = props;
  const id = item.id;
  const isTodo = item.kind === 'todo';
  const progress = useMemo(() => checklistProgress(item), [item]);
  const entryCount = progress.entries.length;
  return (
    <>
      <div className="board-card-head">
        {isTodo ? (
          <div className="board-card-progress" title={`${progress.done}/${entryCount} 완료`}>
            <div className="board-card-progress-fill" style={{ width: `${progress.percent}%` }} />
          </div>
        ) : (
          <span className="board-card-kind">
            <span className="board-card-memo-icon" />
            {item.search_card_count > 0 && <span title="저장된 검색 카드">✓{item.search_card_count}</span>}
          </span>
        )}
        {entryCount > 0 && (
          <span className="board-card-count">
            {progress.done}/{entryCount}
          </span>
        )}
        <span className="board-card-date">{createdDate(item.created_at)}</span>
        <button
          type="button"
          className={item.favorite ? 'board-card-star on' : 'board-card-star'}
          title={item.favorite ? '즐겨찾기 해제' : '즐겨찾기 추가'}
          aria-label={item.favorite ? '즐겨찾기 해제' : '즐겨찾기 추가'}
          onPointerDown={keepPress}
          onClick={() => handlers.toggleFavorite(id)}
        >
          {item.favorite ? '★' : '☆'}
        </button>
        <button
          type="button"
          className="board-card-menu-btn"
          title="카드 메뉴"
          aria-label="카드 메뉴"
          onPointerDown={keepPress}
          onClick={() => handlers.menuButton(id)}
        >
          ⋯
        </button>
      </div>
      {!isTodo && <div className="board-card-title">{displayTitle(item)}</div>}
      <div className="board-card-body">
        {isTodo && entryCount > 0 ? (
          <ul className="board-card-checklist">
            {progress.entries.map((entry, index) => (
              <li key={index} className={entry.checked ? 'done' : undefined}>
                <input
                  type="checkbox"
                  aria-label={entryCheckName(entry.text)}
                  checked={entry.checked}
                  onPointerDown={keepPress}
                  onChange={() => handlers.toggleEntry(id, index)}
                />
                <span>{entry.text}</span>
              </li>
            ))}
          </ul>
        ) : (
          <CardText content={item.content} width={props.width} height={props.height} />
        )}
      </div>
    </>
  );
});

function CrossBadgeButton({ badge, handlers }: { badge: CrossBadge; handlers: CardHandlers }) {
  return (
    <button
      type="button"
      className="board-card-cross-badge"
      title={`'${badge.projectName}' 폴더의 카드와 연결됨 — 클릭해 이동`}
      onPointerDown={keepPress}
      onClick={() => handlers.openBadge(badge)}
    >
      ↗ {badge.projectName}
      {badge.more > 0 && ` +${badge.more}`}
    </button>
  );
}

function BoardCardView(props: BoardCardProps) {
  const { item, x, y, w, h, z, accent, handlers } = props;
  const id = item.id;
  const classes = [
    'board-card',
    item.kind,
    item.kind === 'todo' && item.completed && 'completed',
    props.dragging && 'dragging',
    props.selected && 'selected',
    props.dropMove && 'drop-move',
  ].filter(Boolean);
  const style = { left: x, top: y, width: w, height: h, zIndex: z, '--board-accent': accent } as CSSProperties;

  return (
    <div className={classes.join(' ')} style={style} data-in-port={id} data-card-id={id} onPointerDown={(e) => handlers.pointerDown(id, e)}>
      <div
        className={props.snapTarget ? 'board-port in snap' : 'board-port in'}
        data-in-port={id}
        onPointerDown={item.kind === 'todo' ? (e) => handlers.inPortDown(id, e) : undefined}
        onPointerUp={item.kind === 'todo' ? (e) => handlers.inPortUp(id, e) : undefined}
      />
      <CardContent item={item} width={w} height={h} handlers={handlers} />
      {props.badge && <CrossBadgeButton badge={props.badge} handlers={handlers} />}
      <div className="board-port out" onPointerDown={(e) => handlers.outPortDown(id, e)} />
      <div className="board-card-resize" title="드래그하여 카드 크기 조절" onPointerDown={(e) => handlers.resizeDown(id, e)} />
      {props.menuOpen && <CardMenu id={id} handlers={handlers} />}
    </div>
  );
}

export const BoardCard = memo(BoardCardView);
