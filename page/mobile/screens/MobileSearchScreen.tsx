// The search screen: direct matches, the AI keyword search and similar items,
// each in its own section.
import { Loader2, SquareCheck, StickyNote, X } from 'lucide-react';
import type { SearchResultItem } from '../../ai/itemSearch';
import type { MobileNavigation } from '../MobileApp';
import { MobileHeader, tintStyle } from '../MobileHeader';
import { useMobileSearch } from '../useMobileSearch';

interface SearchScreenProps {
  colors: Map<number, string>;
  nav: MobileNavigation;
}

function ResultRows({ items, emptyText, colors, nav }: SearchScreenProps & { items: SearchResultItem[]; emptyText: string }) {
  if (items.length === 0) return <p className="m-empty">{emptyText}</p>;
  return (
    <>
      {items.map((item) => {
        const color = colors.get(item.project_id);
        return (
          <div
            key={item.id}
            className="m-row m-search-row m-tinted"
            style={tintStyle(color)}
            data-item-id={item.id}
            onClick={() => nav.openItem(item.project_id, item.id)}
          >
            {item.kind === 'todo' ? <SquareCheck size={18} /> : <StickyNote size={18} />}
            <div className="m-row-text">
              <div className="m-row-title">{item.title || '(제목 없음)'}</div>
              {item.snippet && <div className="m-row-sub">{item.snippet}</div>}
              <div className="m-row-folder" style={{ color }}>
                {item.project_name}
              </div>
            </div>
          </div>
        );
      })}
    </>
  );
}

export function MobileSearchScreen({ colors, nav }: SearchScreenProps) {
  const search = useMobileSearch(nav.onError);
  const rows = { colors, nav };
  const blank = search.query.trim() === '';

  return (
    <>
      <MobileHeader title="검색" />
      <div className="m-search-line">
        <input
          type="search"
          enterKeyHint="search"
          placeholder="메모 검색 — Enter로 AI 검색"
          value={search.query}
          onChange={(event) => search.onQueryChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') search.onEnter();
          }}
        />
        {search.query !== '' && (
          <button type="button" className="m-icon-button" title="지우기" onClick={search.clear}>
            <X size={18} />
          </button>
        )}
      </div>
      <div className="m-scroll m-list">
        {blank ? (
          <p className="m-empty">검색어를 입력하세요</p>
        ) : (
          <>
            <section className="m-search-section" data-section="keyword">
              <h2>직접 매칭</h2>
              {search.kwResults && <ResultRows items={search.kwResults} emptyText="검색 결과가 없습니다" {...rows} />}
            </section>
            {(search.aiLoading || search.aiResults) && (
              <section className="m-search-section" data-section="ai">
                <h2>AI 키워드</h2>
                {search.aiLoading && <Loader2 size={16} className="m-spinner" />}
                {search.aiResults && (
                  <>
                    {search.aiResults.keywords.length > 0 && (
                      <p className="m-search-keywords">{search.aiResults.keywords.join(', ')}</p>
                    )}
                    <ResultRows items={search.aiResults.items} emptyText="AI 키워드 결과가 없습니다" {...rows} />
                  </>
                )}
              </section>
            )}
            {(search.ragLoading || search.ragResults || search.ragError) && (
              <section className="m-search-section" data-section="similar">
                <h2>유사 항목</h2>
                {search.ragLoading && <Loader2 size={16} className="m-spinner" />}
                {search.ragError && <p className="m-search-error">{search.ragError}</p>}
                {search.ragResults && <ResultRows items={search.ragResults} emptyText="유사한 항목이 없습니다" {...rows} />}
              </section>
            )}
          </>
        )}
      </div>
    </>
  );
}
