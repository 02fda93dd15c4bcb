// The list mode's file list: the folder's cards in the list order, each a
// row in its accent colour with its kind, title, favourite toggle and date;
// a click shows the card full-screen. Its glyphs are text and CSS, and rows
// out of sight are not drawn: a folder may list a thousand cards.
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

/** The date a row shows: the change date under the "updated" order, else the creation date. */
export function rowDate(item: Pick<ProjectItem, 'created_at' | 'updated_at'>, sortKey: SortKey): string {
  const stamp = sortKey === 'updated' ? (item.updated_at ?? item.created_at) : item.created_at;
  return (stamp ?? '').slice(0, 10);
}

export function FileList({ items, layout, activeId, sortKey, accentOf, onSelect, onToggleFavorite }: FileListProps) {
  return (
    <div className="board-file-list" style={{ left: layout.listLeft, top: layout.top, width: FILE_LIST_W, height: layout.height }}>
      <div className="board-file-list-head">파일 목록</div>
      <div className="board-file-list-body">
        {items.map((item) => {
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
  );
}
