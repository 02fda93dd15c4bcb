// Web search behind the live keyword cards and the detail search. The
// signatures are those the data API calls; the bodies come with the web
// search feature, and until then both fail.

export interface WebSource {
  title: string;
  url: string;
}

export interface LiveSearchRequest {
  content: string;
  cursor?: number | null;
  shown_keywords: string[];
}

export interface LiveSearchCard {
  kind: 'word';
  keyword: string;
  title: string;
  summary: string;
  sources: WebSource[];
  query: string;
}

export interface LiveSearchResult {
  cards: LiveSearchCard[];
  searched_keywords: string[];
  error: string | null;
  errors: string[];
}

export type LiveSearchProgress =
  | { stage: 'llm'; excerpt: string }
  | { stage: 'search'; keywords: string[] }
  | { stage: 'done'; note: string | null };

export interface DetailResult {
  title: string;
  summary: string;
  sources: WebSource[];
  error: string | null;
}

export async function liveKeywordSearch(
  _request: LiveSearchRequest,
  _onCard: (card: LiveSearchCard) => void,
  _onProgress?: (progress: LiveSearchProgress) => void,
): Promise<LiveSearchResult> {
  throw new Error('liveKeywordSearch: web search is not built yet');
}

export async function detailSearch(_keyword: string, _query: string): Promise<DetailResult> {
  throw new Error('detailSearch: web search is not built yet');
}
