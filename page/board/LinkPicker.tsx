// The two dialogs that choose a card to link: a card of another folder for
// a card's cross link, or memos to attach to a to-do. Both list a folder
// tree on the left and the chosen folder's cards that may be linked on the
// right; the frame that hosts them creates the link from the choice.
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { BoardDialog } from './BoardDialog';
import { stripImages } from '../ai/searchText';
import { dataApi, type CrossLink, type Project, type ProjectItem, type ProjectItemDep } from '../data/dataApi';
import { errorText } from '../shell/errorToast';
import { crossLinkCandidates, memoLinkCandidates, pickerFolders } from './links';

type Listing = { state: 'idle' } | { state: 'loading' } | { state: 'error'; message: string } | { state: 'ready'; items: ProjectItem[] };

/** The first non-blank line of a card's text, without images. */
function snippet(content: string | null): string {
  return (
    stripImages(content ?? '')
      .split('\n')
      .map((line) => line.trim())
      .find((line) => line !== '') ?? ''
  );
}

interface LinkPickerProps {
  title: string;
  className: string;
  rows: { folder: Project; depth: number }[];
  noFolders: string;
  noCards: string;
  initialFolderId: number | null;
  folderColors: ReadonlyMap<number, string>;
  offer(items: ProjectItem[]): ProjectItem[];
  onSelect(item: ProjectItem): void;
  onClose(): void;
}

function LinkPicker(props: LinkPickerProps) {
  const { rows, folderColors, offer, onSelect, onClose } = props;
  const [folderId, setFolderId] = useState<number | null>(null);
  const [listing, setListing] = useState<Listing>({ state: 'idle' });
  const request = useRef(0);

  const choose = async (id: number) => {
    const mine = ++request.current;
    setFolderId(id);
    setListing({ state: 'loading' });
    try {
      const contents = await dataApi.getProjectItems(id);
      if (request.current === mine) setListing({ state: 'ready', items: offer(contents.items) });
    } catch (error) {
      if (request.current === mine) setListing({ state: 'error', message: errorText(error) });
    }
  };

  useEffect(() => {
    if (props.initialFolderId !== null) void choose(props.initialFolderId);
    return () => {
      request.current += 1;
    };
  }, []);

  return (
    <BoardDialog title={props.title} className={props.className} onClose={onClose}>
      <div className="link-picker-body">
        <div className="link-picker-folders">
          {rows.length === 0 && <div className="link-picker-empty">{props.noFolders}</div>}
          {rows.map(({ folder, depth }) => (
            <button
              type="button"
              key={folder.id}
              className={folder.id === folderId ? 'cross-link-folder active' : 'cross-link-folder'}
              style={{ paddingLeft: 10 + 14 * depth } as CSSProperties}
              onClick={() => void choose(folder.id)}
            >
              <span className="link-picker-folder-icon" style={{ color: folderColors.get(folder.id) }}>
                ■
              </span>
              <span className="link-picker-folder-name">{folder.name}</span>
              {folder.item_count > 0 && <span className="link-picker-count">{folder.item_count}</span>}
            </button>
          ))}
        </div>
        <div className="link-picker-items">
          {listing.state === 'idle' && <div className="link-picker-empty">왼쪽에서 폴더를 선택하세요</div>}
          {listing.state === 'loading' && (
            <div className="link-picker-empty">
              <span className="link-picker-spinner" />
              불러오는 중...
            </div>
          )}
          {listing.state === 'error' && <div className="link-picker-empty">{listing.message}</div>}
          {listing.state === 'ready' && listing.items.length === 0 && <div className="link-picker-empty">{props.noCards}</div>}
          {listing.state === 'ready' &&
            listing.items.map((item) => (
              <button type="button" key={item.id} className="cross-link-item" onClick={() => onSelect(item)}>
                <span className={item.kind === 'todo' ? 'board-card-todo-icon' : 'board-card-memo-icon'} />
                <span className="cross-link-item-title">{item.title || '(제목 없음)'}</span>
                <span className="cross-link-item-snippet">{snippet(item.content)}</span>
              </button>
            ))}
        </div>
      </div>
    </BoardDialog>
  );
}

export interface CrossLinkPickerProps {
  projects: readonly Project[];
  currentProjectId: number;
  fromItemId: number;
  crossLinks: readonly CrossLink[];
  folderColors: ReadonlyMap<number, string>;
  onSelect(item: ProjectItem): void;
  onClose(): void;
}

export function CrossLinkPicker(props: CrossLinkPickerProps) {
  return (
    <LinkPicker
      title="다른 폴더 연결"
      className="cross-link-modal"
      rows={pickerFolders(props.projects, props.currentProjectId)}
      noFolders="다른 폴더가 없습니다"
      noCards="연결할 수 있는 카드가 없습니다"
      initialFolderId={null}
      folderColors={props.folderColors}
      offer={(items) => crossLinkCandidates(items, props.fromItemId, props.crossLinks)}
      onSelect={props.onSelect}
      onClose={props.onClose}
    />
  );
}

export interface MemoLinkPickerProps extends CrossLinkPickerProps {
  deps: readonly ProjectItemDep[];
}

export function MemoLinkPicker(props: MemoLinkPickerProps) {
  const current = props.projects.find((folder) => folder.id === props.currentProjectId);
  const rows = [...(current ? [{ folder: current, depth: 0 }] : []), ...pickerFolders(props.projects, props.currentProjectId)];
  return (
    <LinkPicker
      title="메모 연결"
      className="cross-link-modal memo-link-modal"
      rows={rows}
      noFolders="폴더가 없습니다"
      noCards="연결할 수 있는 메모가 없습니다"
      initialFolderId={current ? current.id : null}
      folderColors={props.folderColors}
      offer={(items) => memoLinkCandidates(items, props.fromItemId, props.deps, props.crossLinks)}
      onSelect={props.onSelect}
      onClose={props.onClose}
    />
  );
}
