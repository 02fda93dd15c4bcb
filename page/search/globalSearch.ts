// The global search's state in the desktop frame: the query shared by the
// header box and the modal, the three answers, the spinners, and the request
// number that drops stale answers.
//
// The request number:
// 1. advances when a keyword search starts (`runKeywordSearch`), when the box
//    is emptied (`type`) and when it is cleared (`clear`);
// 2. every answer, failure and spinner change is applied only while the
//    number it was started under is still current (`isCurrent`);
// 3. the keyword search and both AI searches of one Enter share one number.
import type { QueryExtraction } from '../ai/prompts';
import type { SearchRequest, SearchResponse } from '../data/dataApi';
import { errorText } from '../shell/errorToast';

export const KEYWORD_DEBOUNCE_MS = 300;

export interface GlobalSearchState {
  query: string;
  keyword: SearchResponse | null;
  aiKeyword: SearchResponse | null;
  similar: SearchResponse | null;
  aiKeywordRunning: boolean;
  similarRunning: boolean;
  /** The rejection text of the similar search. */
  similarError: string | null;
  panelOpen: boolean;
  modalOpen: boolean;
  /** Grows each time the modal's text is to be focused and selected. */
  modalSelectRequest: number;
}

/** The three requests of one search, from the trimmed query (and the extraction for the AI ones). */
export interface SearchRequestShapes {
  keyword(query: string): SearchRequest;
  aiKeyword(query: string, extraction: QueryExtraction): SearchRequest;
  similar(query: string, extraction: QueryExtraction): SearchRequest;
}

/** The desktop's requests: extra terms split off, and a gated top three of similar items. */
export const DESKTOP_SEARCH_REQUESTS: SearchRequestShapes = {
  keyword: (query) => ({ query, mode: 'keyword', split_extra: true }),
  aiKeyword: (query, extraction) => ({ query, mode: 'ai_keyword', extraction, split_extra: true }),
  similar: (query, extraction) => ({ query, mode: 'rag', extraction, n_results: 3, relevance_gate: true, split_extra: true }),
};

export interface GlobalSearchDeps {
  search(request: SearchRequest): Promise<SearchResponse>;
  analyzeQuery(query: string): Promise<QueryExtraction>;
  showError(error: unknown): void;
  /** The desktop's when absent. */
  requests?: SearchRequestShapes;
}

export const INITIAL_SEARCH_STATE: Readonly<GlobalSearchState> = {
  query: '',
  keyword: null,
  aiKeyword: null,
  similar: null,
  aiKeywordRunning: false,
  similarRunning: false,
  similarError: null,
  panelOpen: false,
  modalOpen: false,
  modalSelectRequest: 0,
};

const NO_AI_ANSWERS = {
  aiKeyword: null,
  similar: null,
  similarError: null,
  aiKeywordRunning: false,
  similarRunning: false,
} as const;

export class GlobalSearch {
  private state: GlobalSearchState = INITIAL_SEARCH_STATE;
  private readonly listeners = new Set<() => void>();
  private requestNumber = 0;
  private keywordTimer: ReturnType<typeof setTimeout> | undefined;

  private readonly requests: SearchRequestShapes;

  constructor(private readonly deps: GlobalSearchDeps) {
    this.requests = deps.requests ?? DESKTOP_SEARCH_REQUESTS;
  }

  getState = (): GlobalSearchState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<GlobalSearchState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  private isCurrent(number: number): boolean {
    return number === this.requestNumber;
  }

  private cancelKeywordTimer(): void {
    clearTimeout(this.keywordTimer);
    this.keywordTimer = undefined;
  }

  /** The text changed in the header box or the modal. */
  type(text: string): void {
    this.cancelKeywordTimer();
    this.set({ query: text, ...NO_AI_ANSWERS });
    if (text.trim() === '') {
      this.requestNumber += 1;
      this.set({ panelOpen: false, keyword: null });
      return;
    }
    this.keywordTimer = setTimeout(() => {
      this.keywordTimer = undefined;
      this.runKeywordSearch(text);
    }, KEYWORD_DEBOUNCE_MS);
  }

  /** Starts the keyword search; answers the number it runs under, or null for a blank text. */
  private runKeywordSearch(text: string): number | null {
    const query = text.trim();
    if (!query) return null;
    const number = ++this.requestNumber;
    this.deps.search(this.requests.keyword(query)).then(
      (answer) => {
        if (this.isCurrent(number)) this.set({ keyword: answer, panelOpen: true });
      },
      (error: unknown) => {
        if (this.isCurrent(number)) this.deps.showError(error);
      },
    );
    return number;
  }

  /** Enter in the box or the modal; ignored while an input method composes. */
  enter(text: string, composing: boolean): void {
    if (composing || text.trim() === '') return;
    this.cancelKeywordTimer();
    const number = this.runKeywordSearch(text);
    if (number === null) return;
    const query = text.trim();
    this.set({ ...NO_AI_ANSWERS, aiKeywordRunning: true, similarRunning: true, panelOpen: true });
    void this.deps.analyzeQuery(query).then((extraction) => {
      if (!this.isCurrent(number)) return;
      const aiKeyword = this.requests.aiKeyword(query, extraction);
      this.runAiSearch(number, aiKeyword, 'aiKeywordRunning', (answer) => this.set({ aiKeyword: answer }), (error) =>
        this.deps.showError(error),
      );
      const similar = this.requests.similar(query, extraction);
      this.runAiSearch(number, similar, 'similarRunning', (answer) => this.set({ similar: answer }), (error) =>
        this.set({ similarError: errorText(error) }),
      );
    });
  }

  /** One AI search of an Enter: its answer or failure, then the end of its spinner, while its number is current. */
  private runAiSearch(
    number: number,
    request: SearchRequest,
    spinner: 'aiKeywordRunning' | 'similarRunning',
    onAnswer: (answer: SearchResponse) => void,
    onError: (error: unknown) => void,
  ): void {
    this.deps
      .search(request)
      .then(
        (answer) => {
          if (this.isCurrent(number)) onAnswer(answer);
        },
        (error: unknown) => {
          if (this.isCurrent(number)) onError(error);
        },
      )
      .finally(() => {
        if (this.isCurrent(number)) this.set({ [spinner]: false });
      });
  }

  /** The "지우기" button: empties the query and drops every answer. */
  clear(): void {
    this.cancelKeywordTimer();
    this.requestNumber += 1;
    this.set({ ...NO_AI_ANSWERS, query: '', keyword: null, panelOpen: false });
  }

  closePanel(): void {
    if (this.state.panelOpen) this.set({ panelOpen: false });
  }

  /** Focusing the header box shows the last keyword answer again. */
  focusBox(): void {
    if (this.state.keyword && this.state.query.trim() !== '') this.set({ panelOpen: true });
  }

  /** Ctrl+F: opens the modal, or selects its text when it is open already. */
  openModal(): void {
    this.set({ modalOpen: true, modalSelectRequest: this.state.modalSelectRequest + 1 });
  }

  closeModal(): void {
    if (this.state.modalOpen) this.set({ modalOpen: false });
  }

  /** A result was chosen: the panel and the modal close; the query and answers stay. */
  closeAll(): void {
    this.set({ panelOpen: false, modalOpen: false });
  }

  dispose(): void {
    this.cancelKeywordTimer();
    this.listeners.clear();
  }
}
