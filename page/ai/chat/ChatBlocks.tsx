// The parts of an assistant message: its search block, its created block and
// its offered options. Rows open what they show through the widget's callbacks.
import { CheckSquare, Folder, StickyNote } from 'lucide-react';
import { dateFilterLabel } from '../dateFilter';
import type { SearchResultItem } from '../itemSearch';
import type { ChatMessage, ChatOption, ChatSearchBlock, CreatedBlock } from './chatTypes';

export const KindIcon = ({ kind }: { kind?: string }) => (kind === 'todo' ? <CheckSquare size={13} /> : <StickyNote size={13} />);

interface OpenProps {
  onOpenFolder(id: number): void;
  onOpenItem(item: { id: number; project_id: number }): void;
}

function ItemRow({ item, second, onOpenItem }: { item: SearchResultItem; second: string } & Pick<OpenProps, 'onOpenItem'>) {
  return (
    <button type="button" className="chat-result-row" onClick={() => onOpenItem(item)}>
      <KindIcon kind={item.kind} />
      <span className="chat-result-text">
        <span className="chat-result-title">{item.title || '(제목 없음)'}</span>
        <span className="chat-result-snippet">{second}</span>
      </span>
      {item.score !== null && <span className="chat-result-score">{`${Math.round(item.score * 100)}%`}</span>}
    </button>
  );
}

export function SearchBlock({ search, onOpenFolder, onOpenItem }: { search: ChatSearchBlock } & OpenProps) {
  const label = search.filter ? dateFilterLabel(search.filter) : '';
  return (
    <div className="chat-search-block">
      <div className="chat-block-head">
        {`'${search.query}' 메모 검색 결과${label && label !== search.query ? ` (${label})` : ''}`}
      </div>
      {search.keywords.length > 0 && (
        <div className="chat-keywords">
          {search.keywords.map((keyword) => (
            <span key={keyword} className="chat-keyword">
              {keyword}
            </span>
          ))}
        </div>
      )}
      {search.folders.length === 0 && search.items.length === 0 && <div className="chat-block-empty">이 기간에는 결과가 없어요</div>}
      {search.folders.map((folder) => (
        <button key={`f${folder.id}`} type="button" className="chat-result-row" onClick={() => onOpenFolder(folder.id)}>
          <Folder size={13} />
          <span className="chat-result-title">{folder.name}</span>
        </button>
      ))}
      {search.items.map((item) => (
        <ItemRow key={`i${item.id}`} item={item} second={[item.snippet, item.project_name].filter(Boolean).join(' · ')} onOpenItem={onOpenItem} />
      ))}
      {search.related.length > 0 && (
        <>
          <div className="chat-block-head">연결된 카드</div>
          {search.related.map((item) => (
            <ItemRow
              key={`r${item.id}`}
              item={item}
              second={`↳ ${item.related_to_title || '(제목 없음)'}의 ${item.relation ?? ''} 카드`}
              onOpenItem={onOpenItem}
            />
          ))}
        </>
      )}
    </div>
  );
}

export function CreatedList({ created, onOpenFolder, onOpenItem }: { created: CreatedBlock } & OpenProps) {
  return (
    <div className="chat-created-block">
      <div className="chat-block-head">생성된 항목</div>
      {created.folders.map((folder) => (
        <button key={`f${folder.id}`} type="button" className="chat-result-row" onClick={() => onOpenFolder(folder.id)}>
          <Folder size={13} />
          <span className="chat-result-title">{folder.name}</span>
          {folder.existed && <span className="chat-result-note">기존 폴더</span>}
        </button>
      ))}
      {created.items.map((item) => (
        <button key={`i${item.id}`} type="button" className="chat-result-row" onClick={() => onOpenItem(item)}>
          <KindIcon kind={item.kind} />
          <span className="chat-result-text">
            <span className="chat-result-title">{item.title || '(제목 없음)'}</span>
            <span className="chat-result-snippet">{item.project_name}</span>
          </span>
        </button>
      ))}
    </div>
  );
}

export function OptionList({ message, busy, onPick }: { message: ChatMessage; busy: boolean; onPick(option: ChatOption): void }) {
  const picked = message.pickedQuery !== undefined;
  return (
    <div className="chat-options">
      {message.options!.map((option) => (
        <button
          key={option.query}
          type="button"
          className={`chat-option${message.pickedQuery === option.query ? ' picked' : ''}`}
          disabled={busy || picked}
          onClick={() => onPick(option)}
        >
          <span className="chat-option-label">{option.label}</span>
          <span className="chat-option-query">{`'${option.query}' 검색`}</span>
        </button>
      ))}
    </div>
  );
}
