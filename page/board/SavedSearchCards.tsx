// A memo's saved search cards inside its editor: the popover that a marked
// term or a chip opens, and the chips of cards whose terms no longer occur
// in the text.
import type { SearchCard } from '../data/dataApi';
import { normalizeExternalUrl } from '../editor/externalLinks';
import { splitHighlightTerms } from '../editor/highlightTerms';

export interface PopoverState {
  card: SearchCard;
  x: number;
  y: number;
}

/** The saved cards none of whose terms occur in the text (case-insensitive). */
export function missingCards(cards: readonly SearchCard[], text: string): SearchCard[] {
  const lower = text.toLowerCase();
  return cards.filter((card) => !splitHighlightTerms(card.keyword).some((term) => lower.includes(term.toLowerCase())));
}

export function SearchCardPopover({ popover }: { popover: PopoverState }) {
  const { card, x, y } = popover;
  return (
    <div className="board-editor-popover" style={{ left: x, top: y }}>
      <div className="board-editor-popover-title">{card.title || card.keyword}</div>
      {card.summary && <p>{card.summary}</p>}
      <SourceList sources={card.sources} />
    </div>
  );
}

/** Sources come from the web: shown as text, and only web addresses become links (they open in the browser). */
export function SourceList({ sources }: { sources: readonly { title?: unknown; url?: unknown }[] }) {
  if (sources.length === 0) return null;
  return (
    <ul className="search-sources">
      {sources.map((source, index) => {
        const url = typeof source.url === 'string' ? normalizeExternalUrl(source.url) : null;
        const title = typeof source.title === 'string' ? source.title : '';
        return <li key={index}>{url ? <a href={url}>{title || url}</a> : title}</li>;
      })}
    </ul>
  );
}

export function SearchCardChips({ cards, onOpen }: { cards: readonly SearchCard[]; onOpen: (card: SearchCard, chip: HTMLElement) => void }) {
  if (cards.length === 0) return null;
  return (
    <div className="board-editor-chips">
      {cards.map((card) => (
        <button key={card.id} type="button" className="saved-term-chip" onClick={(event) => onOpen(card, event.currentTarget)}>
          {card.keyword}
        </button>
      ))}
    </div>
  );
}
