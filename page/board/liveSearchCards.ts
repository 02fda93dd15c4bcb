// The cards of the live search panel: how a found card joins the list, how
// the list is flagged against the memo's text, and the list of keywords
// already shown (which the search is told not to repeat).
import { containsKeyword, isFromImageOnly, isMissingFrom, squashLower, stripImages, type SearchCardFlags } from '../ai/searchText';
import type { LiveSearchCard, WebSource } from '../ai/webSearch';

export interface PanelCard extends SearchCardFlags {
  /** Local to the panel. */
  id: number;
  kind: 'word' | 'sentence';
  keyword: string;
  title: string;
  summary: string;
  query: string;
  sources: WebSource[];
  /** The stored row's id; null while only the panel has it. */
  savedId: number | null;
}

export const SHOWN_KEYWORDS_MAX = 100;

const occursIn = (keyword: string, text: string) => !isMissingFrom(keyword, stripImages(text));

/** The list with a newly found card on top, replacing a card of the same keyword. */
export function addFoundCard(cards: readonly PanelCard[], found: LiveSearchCard, id: number, text: string, descriptions: string): PanelCard[] {
  const squashed = squashLower(found.keyword);
  const others = cards.filter((card) => squashLower(card.keyword) !== squashed);
  const card: PanelCard = {
    ...found,
    id,
    savedId: null,
    verbatim: occursIn(found.keyword, text),
    stale: false,
    fromImage: isFromImageOnly(found.keyword, text, descriptions),
    collapsed: others.some((other) => containsKeyword(found.keyword, other.keyword)),
  };
  return [card, ...others.map((other) => (containsKeyword(other.keyword, found.keyword) ? { ...other, collapsed: true } : other))];
}

/** Flags against the current text: a card whose keyword left the text goes stale and collapses. */
export function reflagCards(cards: readonly PanelCard[], text: string): PanelCard[] {
  return cards.map((card) => {
    const occurs = occursIn(card.keyword, text);
    const verbatim = card.verbatim || occurs;
    const stale = verbatim && !occurs;
    return { ...card, verbatim, stale, collapsed: card.collapsed || (stale && !card.stale) };
  });
}

/** The list with the keywords added (each once, the latest last), at most the last 100. */
export function rememberKeywords(list: readonly string[], keywords: readonly string[]): string[] {
  const next = [...list];
  for (const keyword of keywords) if (!next.includes(keyword)) next.push(keyword);
  return next.slice(-SHOWN_KEYWORDS_MAX);
}

/** The list without the keyword, compared without whitespace and case. */
export function forgetKeyword(list: readonly string[], keyword: string): string[] {
  const squashed = squashLower(keyword);
  return list.filter((entry) => squashLower(entry) !== squashed);
}
