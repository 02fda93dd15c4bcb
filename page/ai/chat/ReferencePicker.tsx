// The modal where the user picks up to 5 memos, to-dos or folders as the
// conversation's references: the folder tree on the left, the opened
// folder's visible items on the right.
import { Check, Folder } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { dataApi, type Project, type ProjectItem } from '../../data/dataApi';
import { useFocusTrap } from '../../focus/useFocusTrap';
import { errorMessage } from '../chatClient';
import { stripImages } from '../searchText';
import { KindIcon } from './ChatBlocks';
import { MAX_CHAT_ATTACHMENTS, type ChatAttachment } from './chatTypes';

interface ReferencePickerProps {
  initial: readonly ChatAttachment[];
  onConfirm(list: ChatAttachment[]): void;
  onClose(): void;
}

/** Active folders in tree order with their depth: roots are those without an active parent. */
function folderTree(projects: readonly Project[]): { folder: Project; depth: number }[] {
  const active = projects.filter((project) => project.status === 'active');
  const ids = new Set(active.map((project) => project.id));
  const rows: { folder: Project; depth: number }[] = [];
  const placed = new Set<number>();
  const visit = (parent: number | null, depth: number) => {
    for (const folder of active) {
      const isRoot = folder.parent_id === null || !ids.has(folder.parent_id);
      if (placed.has(folder.id)) continue;
      if ((parent === null && isRoot) || (parent !== null && folder.parent_id === parent)) {
        placed.add(folder.id);
        rows.push({ folder, depth });
        visit(folder.id, depth + 1);
      }
    }
  };
  visit(null, 0);
  return rows;
}

const firstLine = (content: string) =>
  stripImages(content)
    .split('\n')
    .map((line) => line.trim())
    .find((line) => line !== '') ?? '';

export function ReferencePicker({ initial, onConfirm, onClose }: ReferencePickerProps) {
  const [chosen, setChosen] = useState<ChatAttachment[]>([...initial]);
  const [projects, setProjects] = useState<Project[] | null>(null);
  const [loadError, setLoadError] = useState('');
  const [openedId, setOpenedId] = useState<number | null>(null);
  const [items, setItems] = useState<ProjectItem[] | null>(null);

  useEffect(() => {
    dataApi.getProjects().then(
      ({ projects: list }) => setProjects(list),
      (error) => setLoadError(errorMessage(error)),
    );
  }, []);
  useEffect(() => {
    if (openedId === null) return;
    let live = true;
    setItems(null);
    dataApi.getProjectItems(openedId).then(
      (contents) => live && setItems(contents.items.filter((item) => !item.hidden)),
      () => live && setItems([]),
    );
    return () => {
      live = false;
    };
  }, [openedId]);
  const backdrop = useFocusTrap<HTMLDivElement>();
  useEffect(() => backdrop.current?.focus(), []);

  const tree = useMemo(() => folderTree(projects ?? []), [projects]);
  const isChosen = (type: ChatAttachment['type'], id: number) => chosen.some((entry) => entry.type === type && entry.id === id);
  const full = chosen.length >= MAX_CHAT_ATTACHMENTS;
  const toggle = (entry: ChatAttachment) => {
    setChosen((list) => {
      if (list.some((other) => other.type === entry.type && other.id === entry.id)) {
        return list.filter((other) => !(other.type === entry.type && other.id === entry.id));
      }
      return list.length >= MAX_CHAT_ATTACHMENTS ? list : [...list, entry];
    });
  };

  return (
    <div
      ref={backdrop}
      className="chat-picker-backdrop"
      tabIndex={-1}
      onKeyDown={(event) => event.key === 'Escape' && onClose()}
      onMouseDown={(event) => event.target === event.currentTarget && onClose()}
    >
      <div className="chat-picker" role="dialog" aria-label="참조 첨부">
        <div className="chat-picker-title">참조 첨부</div>
        <div className="chat-picker-columns">
          <div className="chat-picker-folders">
            {loadError ? (
              <div className="chat-picker-note web-access-error">{loadError}</div>
            ) : projects === null ? (
              <div className="chat-picker-note">불러오는 중...</div>
            ) : tree.length === 0 ? (
              <div className="chat-picker-note">폴더가 없습니다</div>
            ) : (
              tree.map(({ folder, depth }) => {
                const on = isChosen('folder', folder.id);
                return (
                  <div
                    key={folder.id}
                    className={`chat-picker-folder${openedId === folder.id ? ' opened' : ''}`}
                    style={{ paddingLeft: 10 + 14 * depth }}
                  >
                    <button
                      type="button"
                      className={`chat-picker-check${on ? ' on' : ''}`}
                      title={on ? '폴더 첨부 해제' : '폴더 첨부 (하위 폴더 포함)'}
                      disabled={full && !on}
                      onClick={() => toggle({ type: 'folder', id: folder.id, title: folder.name })}
                    >
                      {on && <Check size={12} />}
                    </button>
                    <button type="button" className="chat-picker-open" onClick={() => setOpenedId(folder.id)}>
                      <Folder size={14} style={{ color: folder.color ?? undefined }} />
                      <span>{folder.name}</span>
                      {folder.item_count > 0 && <span className="chat-picker-count">{folder.item_count}</span>}
                    </button>
                  </div>
                );
              })
            )}
          </div>
          <div className="chat-picker-items">
            {openedId === null ? (
              <div className="chat-picker-note">왼쪽에서 폴더를 선택하세요</div>
            ) : items === null ? (
              <div className="chat-picker-note">불러오는 중...</div>
            ) : items.length === 0 ? (
              <div className="chat-picker-note">이 폴더에 항목이 없습니다</div>
            ) : (
              items.map((item) => {
                const on = isChosen('item', item.id);
                const kind = item.kind === 'todo' ? 'todo' : 'memo';
                return (
                  <button
                    key={item.id}
                    type="button"
                    className={`chat-picker-item${on ? ' on' : ''}`}
                    disabled={full && !on}
                    onClick={() => toggle({ type: 'item', id: item.id, title: item.title, kind })}
                  >
                    <span className="chat-picker-check">{on && <Check size={12} />}</span>
                    <KindIcon kind={kind} />
                    <span className="chat-result-text">
                      <span className="chat-result-title">{item.title || '(제목 없음)'}</span>
                      <span className="chat-result-snippet">{firstLine(item.content)}</span>
                    </span>
                  </button>
                );
              })
            )}
          </div>
        </div>
        <div className="chat-picker-footer">
          <span className="chat-picker-count">{`${chosen.length}/${MAX_CHAT_ATTACHMENTS} 선택`}</span>
          <button type="button" onClick={onClose}>
            취소
          </button>
          <button type="button" className="settings-save" onClick={() => onConfirm(chosen)}>
            확인
          </button>
        </div>
      </div>
    </div>
  );
}
