// The list mode's file list: the folder's cards in the list order, each a
// row in its accent colour with its kind, title, favourite toggle and date;
// a click shows the card full-screen. Its glyphs are text and CSS, and only
// the rows in sight (and a few around them) exist: a folder may list a
// thousand cards, and the rows are all of one height, so where each one
// goes is known without drawing the others.
import { useState } from 'react';
import type { ProjectItem } from '../data/dataApi';
import { displayTitle } from './cardDisplay';
import type { SortKey } from './cardOrder';
import { FILE_LIST_W } from './constants';
import type { ListLayout } from './listLayout';

export interface FileListProps {
  items: readonly ProjectItem[];
  layout: ListLayout;
  activeId: number | null;
  sortKey: SortKey;
  accentOf(id: number): string;
  onSelect(id: number): void;
  onToggleFavorite(id: number): void;
}

/** A row's height (Board.css, .board-file-row). */
export const FILE_ROW_H = 29;
// Rows drawn beyond each edge of the sight, so that a quick scroll meets drawn rows.
const OVERSCAN = 10;

/** The rows in sight of a list body scrolled to `top` and `height` high, with the overscan: [first, end). */
export function rowsInSight(count: number, top: number, height: number): [number, number] {
  const first = Math.max(0, Math.floor(top / FILE_ROW_H) - OVERSCAN);
  return [Math.min(first, count), Math.min(count, Math.ceil((top + height) / FILE_ROW_H) + OVERSCAN)];
}

/** The date a row shows: the change date under the "updated" order, else the creation date. */
export function rowDate(item: Pick<ProjectItem, 'created_at' | 'updated_at'>, sortKey: SortKey): string {
  const stamp = sortKey === 'updated' ? (item.updated_at ?? item.created_at) : item.created_at;
  return (stamp ?? '').slice(0, 10);
}

export function FileList({ items, layout, activeId, sortKey, accentOf, onSelect, onToggleFavorite }: FileListProps) {
  // Until the body is scrolled, its sight is at most the list's height.
  const [sight, setSight] = useState({ top: 0, height: layout.height });
  const [first, end] = rowsInSight(items.length, sight.top, Math.max(sight.height, layout.height));
  return (
    <div className="board-file-list" style={{ left: layout.listLeft, top: layout.top, width: FILE_LIST_W, height: layout.height }}>
      <div className="board-file-list-head">파일 목록</div>
      <div
        className="board-file-list-body"
        onScroll={(event) => setSight({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight })}
      >
        <div className="board-file-list-rows" style={{ height: items.length * FILE_ROW_H, paddingTop: first * FILE_ROW_H }}>
          {items.slice(first, end).map((item) => {
            const title = displayTitle(item);
            return (
              <button
                key={item.id}
                type="button"
                className={item.id === activeId ? 'board-file-row active' : 'board-file-row'}
                data-card-id={item.id}
                title={title}
                style={{ color: accentOf(item.id) }}
                onClick={() => item.id !== activeId && onSelect(item.id)}
              >
                <span className={`board-file-row-kind ${item.kind}`} />
                <span className="board-file-row-title">{title}</span>
                <span
                  role="button"
                  className={item.favorite ? 'board-file-row-fav on' : 'board-file-row-fav'}
                  title={item.favorite ? '즐겨찾기 해제' : '즐겨찾기 추가'}
                  aria-label={item.favorite ? '즐겨찾기 해제' : '즐겨찾기 추가'}
                  onClick={(event) => {
                    event.stopPropagation();
                    onToggleFavorite(item.id);
                  }}
                >
                  {item.favorite ? '★' : '☆'}
                </span>
                <span className="board-file-row-date">{rowDate(item, sortKey)}</span>
              </button>
            );
          })}
        </div>
      </div>
    </div>
  );
}
