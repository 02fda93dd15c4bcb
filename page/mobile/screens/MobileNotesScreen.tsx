// The items of one folder as a list, with buttons that create a to-do or a memo.
import { Check, ChevronRight, Plus, Square, SquareCheck, StickyNote } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { dataApi, type Project, type ProjectItem } from '../../data/dataApi';
import { EmojiText } from '../../shell/emoji/EmojiText';
import { subscribeDataChanged } from '../../vault/dataChanged';
import { itemPreview } from '../itemPreview';
import type { MobileNavigation } from '../MobileApp';
import { MobileHeader, tintStyle } from '../MobileHeader';

export interface MobileNotesScreenProps {
  projectId: number;
  folder: Project | undefined;
  color: string | undefined;
  /** On top of the stack; the list is read again whenever it comes back there. */
  active: boolean;
  nav: MobileNavigation;
}

export function MobileItemRow({ item, onOpen, onToggle }: { item: ProjectItem; onOpen(): void; onToggle(): void }) {
  const classes = ['m-row', 'm-item-row', item.hidden && 'hidden-item', item.completed && 'completed'].filter(Boolean);
  return (
    <div className={classes.join(' ')} data-item-id={item.id} onClick={onOpen}>
      {item.kind === 'todo' ? (
        <button
          type="button"
          className="m-icon-button m-item-check"
          aria-label={`할 일 완료: ${item.title || '(제목 없음)'}`}
          aria-pressed={item.completed}
          onClick={(event) => {
            event.stopPropagation();
            onToggle();
          }}
        >
          {item.completed ? <SquareCheck size={20} /> : <Square size={20} />}
        </button>
      ) : (
        <StickyNote size={18} className="m-item-icon" />
      )}
      <div className="m-row-text">
        <div className="m-row-title">{item.title || '(제목 없음)'}</div>
        <div className="m-row-sub">
          <span className="m-item-preview">{itemPreview(item.content)}</span>
          {item.due_date && <span className="m-item-due">~{item.due_date}</span>}
        </div>
      </div>
      <ChevronRight size={18} className="m-arrow" />
    </div>
  );
}

export function MobileNotesScreen({ projectId, folder, color, active, nav }: MobileNotesScreenProps) {
  const [items, setItems] = useState<ProjectItem[] | null>(null);
  const { onError, openItem } = nav;

  const load = useCallback(() => {
    dataApi.getProjectItems(projectId).then(({ items: list }) => setItems(list), onError);
  }, [projectId, onError]);

  useEffect(() => subscribeDataChanged(load), [load]);
  useEffect(() => {
    if (active) load();
  }, [active, load]);

  const create = (kind: 'todo' | 'memo') => {
    dataApi.createProjectItem(projectId, { kind, title: '', content: '' }).then(
      (item) => openItem(projectId, item.id, true),
      onError,
    );
  };

  const toggle = (item: ProjectItem) => {
    dataApi.updateProjectItem(item.id, { completed: !item.completed }).then(load, onError);
  };

  return (
    <>
      <MobileHeader
        title={folder ? <EmojiText text={folder.name} /> : '폴더'}
        titleColor={color}
        accent
        onBack={nav.back}
        actions={
          <>
            <button type="button" className="m-icon-button m-add-todo" title="할일 추가" onClick={() => create('todo')}>
              <Plus size={14} />
              <Check size={18} />
            </button>
            <button type="button" className="m-icon-button m-add-memo" title="메모 추가" onClick={() => create('memo')}>
              <Plus size={14} />
              <StickyNote size={18} />
            </button>
          </>
        }
      />
      <div className="m-scroll m-list m-tinted-soft" style={tintStyle(color)}>
        {items && items.length === 0 && <p className="m-empty">항목이 없습니다</p>}
        {items?.map((item) => (
          <MobileItemRow key={item.id} item={item} onOpen={() => openItem(projectId, item.id)} onToggle={() => toggle(item)} />
        ))}
      </div>
    </>
  );
}
