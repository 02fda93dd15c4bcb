// Web search through Brave Search or Perplexity, and what is built on it: the
// live keyword search behind the board's search cards, the detail search, and
// the grounding notes of the chat. No function here throws: failures become
// the error texts the callers show.
import { loadSettings } from '../data/settings';
import { fetch } from '../platform/http';
import { htmlToText } from '../text/plainText';
import { chatJson, chatJsonData, errorMessage } from './chatClient';
import { isAiConfigured } from './endpoints';
import { isObject } from './isObject';
import { fetchPageText } from './pageText';
import { dedupeCandidates, excerptAround, stripImages, type KeywordCandidate } from './searchText';
import {
  CARD_SUMMARY_PROMPT,
  CARD_SUMMARY_REQUEST,
  DETAIL_SEARCH_PROMPT,
  DETAIL_SEARCH_REQUEST,
  groundingLead,
  KEYWORD_PICK_NORMAL_PROMPT,
  KEYWORD_PICK_REQUEST,
  KEYWORD_PICK_SENSITIVE_PROMPT,
} from './webSearchPrompts';

export { fetchPageText } from './pageText';

export interface WebSource {
  title: string;
  url: string;
}

export interface WebResult {
  title: string;
  description: string;
  url: string;
}

export type SearchProvider = 'brave' | 'perplexity';
export type KeywordSensitivity = 'sensitive' | 'normal';

export interface WebSearchConfig {
  provider: SearchProvider;
  key: string;
  sensitivity: KeywordSensitivity;
  range: number;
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

export const BRAVE_SEARCH_URL = 'https://api.search.brave.com/res/v1/web/search';
export const PERPLEXITY_SEARCH_URL = 'https://api.perplexity.ai/search';

export const KEYWORD_SENSITIVITY: Readonly<
  Record<KeywordSensitivity, { minConfidence: number; maxCandidates: number; maxTokens: number; prompt: string }>
> = {
  sensitive: { minConfidence: 0.1, maxCandidates: 10, maxTokens: 2000, prompt: KEYWORD_PICK_SENSITIVE_PROMPT },
  normal: { minConfidence: 0.3, maxCandidates: 5, maxTokens: 1200, prompt: KEYWORD_PICK_NORMAL_PROMPT },
};

const RESULTS_PER_SEARCH = 5;
const DESCRIPTION_CHARS = 400;
const FALLBACK_SUMMARY_CHARS = 100;
const BRAVE_STAGGER_MS = 1100;
const SEARCH_IDLE_TIMEOUT_MS = 30_000;
const BRAVE_RETRIES = 2;
const QUOTED_TERM = /'([^'\n]{1,60})'/g;
const AI_MISSING = 'AI가 설정되지 않았습니다. 설정 > AI 설정에서 등록하세요.';

/** The random source of the retry jitter; tests put a fixed one in. */
let random: () => number = Math.random;
export function setRandomSource(source: () => number): void {
  random = source;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function getWebSearchConfig(): Promise<{ cfg: WebSearchConfig | null; error: string | null }> {
  const settings = await loadSettings();
  const provider: SearchProvider = settings.web_search_provider === 'perplexity' ? 'perplexity' : 'brave';
  const key = (provider === 'perplexity' ? settings.perplexity_api_key : settings.brave_search_api_key).trim();
  if (!key) {
    const name = provider === 'perplexity' ? 'Perplexity' : 'Brave Search';
    return { cfg: null, error: `${name} API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.` };
  }
  const sensitivity: KeywordSensitivity = settings.search_keyword_sensitivity === 'sensitive' ? 'sensitive' : 'normal';
  const range = settings.search_keyword_range === '40' ? 40 : settings.search_keyword_range === '60' ? 60 : 20;
  return { cfg: { provider, key, sensitivity, range }, error: null };
}

export function webSearchErrorText(name: string, status: number): string {
  if (status === 401 || status === 403) return `${name} 인증 실패 (HTTP ${status}) — API 키를 확인하세요`;
  if (status === 422) return `${name} 요청 거부 (HTTP 422) — API 키 또는 요청 형식을 확인하세요`;
  if (status === 429) return `${name} 요청 한도 초과 (HTTP 429) — 잠시 후 다시 시도하세요`;
  return `${name} 오류 (HTTP ${status})`;
}

const isOk = (status: number) => status >= 200 && status < 300;
const text = (value: unknown) => (typeof value === 'string' ? value : '');

function toResult(title: unknown, description: unknown, url: unknown): WebResult {
  return {
    title: htmlToText(title) || '제목 없음',
    description: htmlToText(description).slice(0, DESCRIPTION_CHARS),
    url: text(url),
  };
}

export async function braveSearch(query: string, key: string, count = RESULTS_PER_SEARCH): Promise<{ results: WebResult[]; error: string | null }> {
  const params = new URLSearchParams({
    q: query,
    count: String(count),
    text_decorations: 'false',
    search_lang: 'ko',
    country: 'KR',
    extra_snippets: 'true',
    result_filter: 'web',
  });
  try {
    const send = () =>
      fetch(`${BRAVE_SEARCH_URL}?${params}`, {
        headers: { Accept: 'application/json', 'X-Subscription-Token': key },
        connectTimeout: 5000,
        idleTimeout: SEARCH_IDLE_TIMEOUT_MS,
      });
    let response = await send();
    for (let retry = 0; response.status === 429 && retry < BRAVE_RETRIES; retry++) {
      await response.body?.cancel().catch(() => undefined);
      await sleep(500 * (retry + 1) + random() * 500);
      response = await send();
    }
    if (!isOk(response.status)) {
      await response.body?.cancel().catch(() => undefined);
      return { results: [], error: webSearchErrorText('Brave Search', response.status) };
    }
    const data = (await response.json()) as { web?: { results?: unknown } } | null;
    const list = Array.isArray(data?.web?.results) ? (data.web.results as Record<string, unknown>[]) : [];
    return { results: list.map((entry) => toResult(entry?.title, entry?.description, entry?.url)), error: null };
  } catch (error) {
    return { results: [], error: 'Brave Search 요청 실패: ' + errorMessage(error) };
  }
}

export async function perplexitySearch(
  query: string,
  key: string,
  count = RESULTS_PER_SEARCH,
): Promise<{ results: WebResult[]; error: string | null }> {
  try {
    const response = await fetch(PERPLEXITY_SEARCH_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${key}` },
      body: JSON.stringify({ query, max_results: count }),
      connectTimeout: 10_000,
      idleTimeout: SEARCH_IDLE_TIMEOUT_MS,
    });
    if (!isOk(response.status)) {
      await response.body?.cancel().catch(() => undefined);
      return { results: [], error: webSearchErrorText('Perplexity', response.status) };
    }
    const data = (await response.json()) as { results?: unknown } | null;
    const list = Array.isArray(data?.results) ? (data.results as Record<string, unknown>[]) : [];
    return { results: list.slice(0, count).map((entry) => toResult(entry?.title, entry?.snippet, entry?.url)), error: null };
  } catch (error) {
    return { results: [], error: 'Perplexity 요청 실패: ' + errorMessage(error) };
  }
}

export function webSearch(cfg: WebSearchConfig, query: string, count = RESULTS_PER_SEARCH) {
  return cfg.provider === 'perplexity' ? perplexitySearch(query, cfg.key, count) : braveSearch(query, cfg.key, count);
}

/** The results as numbered text, each with its page's excerpt when `pages` holds one. */
export function formatWebResults(results: readonly WebResult[], pages?: readonly (string | null)[]): string {
  if (results.length === 0) return '검색 결과가 없습니다.';
  return results
    .map((result, index) => {
      const lines = [`[${index + 1}] ${result.title}`, result.description, `링크: ${result.url}`];
      const page = pages?.[index];
      if (page) lines.push(`본문 발췌: ${page}`);
      return lines.join('\n');
    })
    .join('\n\n');
}

export function pickSources(value: unknown, results: readonly WebResult[], max: number): WebSource[] {
  if (Array.isArray(value)) {
    const picked = value
      .filter((entry): entry is Record<string, unknown> => typeof entry === 'object' && entry !== null && typeof entry.url === 'string' && entry.url.trim() !== '')
      .map((entry) => ({ title: typeof entry.title === 'string' ? entry.title.trim() : '', url: (entry.url as string).trim() }))
      .slice(0, max);
    if (picked.length > 0) return picked;
  }
  return results.slice(0, max).map((result) => ({ title: result.title, url: result.url }));
}

export async function pickKeywords(mode: KeywordSensitivity, excerpt: string): Promise<{ candidates: KeywordCandidate[]; error: string | null }> {
  const settings = KEYWORD_SENSITIVITY[mode];
  const user = `[사용자 메모 발췌 텍스트]\n${excerpt}\n\n${KEYWORD_PICK_REQUEST}`;
  const { data, error } = await chatJson(settings.prompt, user, settings.maxTokens);
  if (error) return { candidates: [], error };
  if (!Array.isArray(data)) return { candidates: [], error: '응답이 JSON 배열이 아닙니다' };
  const candidates: KeywordCandidate[] = [];
  for (const entry of data) {
    if (typeof entry !== 'object' || entry === null) continue;
    const fields = entry as Record<string, unknown>;
    const keyword = String(fields.keyword ?? '').trim();
    const query = String(fields.query ?? '').trim() || keyword;
    if (!keyword || !query) continue;
    const confidence = typeof fields.confidence === 'number' && Number.isFinite(fields.confidence) ? fields.confidence : 0;
    if (confidence < settings.minConfidence) continue;
    candidates.push({ kind: 'word', keyword, query, confidence, forced: false });
  }
  candidates.sort((a, b) => b.confidence - a.confidence);
  return { candidates: candidates.slice(0, settings.maxCandidates), error: null };
}

export async function summarizeCard(candidate: KeywordCandidate, results: readonly WebResult[]): Promise<{ card: LiveSearchCard; error: string | null }> {
  const base = { kind: 'word' as const, keyword: candidate.keyword, query: candidate.query };
  const fallback: LiveSearchCard = {
    ...base,
    title: candidate.keyword,
    summary: (results[0]?.description ?? '').slice(0, FALLBACK_SUMMARY_CHARS),
    sources: results.slice(0, 3).map((result) => ({ title: result.title, url: result.url })),
  };
  const user = `[키워드]\n${candidate.keyword}\n\n[웹 검색 결과]\n${formatWebResults(results)}\n\n${CARD_SUMMARY_REQUEST}`;
  const { data, error } = await chatJson(CARD_SUMMARY_PROMPT, user, 600);
  if (error) return { card: fallback, error };
  if (!isObject(data)) return { card: fallback, error: '응답이 JSON 객체가 아닙니다' };
  const answer = data;
  const summary = typeof answer.summary === 'string' ? answer.summary.trim() : '';
  if (!summary) return { card: fallback, error: null };
  const title = (typeof answer.title === 'string' && answer.title.trim()) || candidate.keyword;
  return { card: { ...base, title: title.trim(), summary, sources: pickSources(answer.sources, results, 3) }, error: null };
}

/** Every term the user put in single quotes anywhere in the text. */
export function quotedTerms(content: string): string[] {
  return [...content.matchAll(QUOTED_TERM)].map((match) => match[1].trim()).filter(Boolean);
}

export async function liveKeywordSearch(
  request: LiveSearchRequest,
  onCard: (card: LiveSearchCard) => void,
  onProgress: (progress: LiveSearchProgress) => void = () => {},
): Promise<LiveSearchResult> {
  const done = (note: string | null = null) => onProgress({ stage: 'done', note });
  const empty = (error: string | null, errors: string[] = []): LiveSearchResult => ({ cards: [], searched_keywords: [], error, errors });

  const { cfg, error: configError } = await getWebSearchConfig();
  if (!cfg) {
    done();
    return empty(configError);
  }
  if (!(await isAiConfigured())) {
    done();
    return empty(AI_MISSING);
  }
  const { content, cursor } = request;
  const excerpt =
    cursor === null || cursor === undefined ? content.trim() : stripImages(excerptAround(content, cursor, cfg.range)).trim();
  if (!excerpt) {
    done();
    return empty(null);
  }

  const errors: string[] = [];
  onProgress({ stage: 'llm', excerpt });
  const picked = await pickKeywords(cfg.sensitivity, excerpt);
  if (picked.error) errors.push('gemma4 키워드 판단 실패: ' + picked.error);
  const forced: KeywordCandidate[] = quotedTerms(content).map((term) => ({ kind: 'word', keyword: term, query: term, confidence: 1, forced: true }));
  const candidates = dedupeCandidates([...forced, ...picked.candidates], request.shown_keywords ?? []);
  if (candidates.length === 0) {
    done(errors.length === 0 ? 'gemma4 판단: 검색할 키워드가 없습니다' : null);
    return empty(null, [...new Set(errors)]);
  }

  onProgress({ stage: 'search', keywords: candidates.map((candidate) => candidate.keyword) });
  const cards = await Promise.all(
    candidates.map(async (candidate, index): Promise<LiveSearchCard | null> => {
      // Brave counts requests per second: start them apart.
      if (cfg.provider === 'brave' && index > 0) await sleep(index * BRAVE_STAGGER_MS);
      const { results, error } = await webSearch(cfg, candidate.query, RESULTS_PER_SEARCH);
      if (error) {
        errors.push('웹검색 실패: ' + error);
        return null;
      }
      if (results.length === 0) return null;
      const summary = await summarizeCard(candidate, results);
      if (summary.error) errors.push(`gemma4 요약 실패('${candidate.keyword}'): ${summary.error}`);
      onCard(summary.card);
      return summary.card;
    }),
  );
  done();
  const found = cards.filter((card): card is LiveSearchCard => card !== null);
  return { cards: found, searched_keywords: found.map((card) => card.keyword), error: null, errors: [...new Set(errors)] };
}

export async function detailSearch(keyword: string, query: string): Promise<DetailResult> {
  const base: DetailResult = { title: keyword, summary: '', sources: [], error: null };
  const { cfg, error: configError } = await getWebSearchConfig();
  if (!cfg) return { ...base, error: configError };
  if (!(await isAiConfigured())) return { ...base, error: AI_MISSING };
  const { results, error } = await webSearch(cfg, query.trim() || keyword, RESULTS_PER_SEARCH);
  if (error) return { ...base, error: '웹검색 실패: ' + error };
  if (results.length === 0) return { ...base, error: '검색 결과가 없습니다. 잠시 후 다시 시도해 주세요.' };
  const pages = await Promise.all(results.map((result) => fetchPageText(result.url)));
  const user = `[키워드]\n${keyword}\n\n[웹 검색 결과]\n${formatWebResults(results, pages)}\n\n${DETAIL_SEARCH_REQUEST}`;
  const data = await chatJsonData(DETAIL_SEARCH_PROMPT, user, 1200);
  const answer = isObject(data) ? data : null;
  const summary = typeof answer?.summary === 'string' ? answer.summary.trim() : '';
  if (!answer || !summary) {
    return {
      title: keyword,
      summary: results.map((result) => `${result.title}\n${result.description}`).join('\n\n'),
      sources: results.map((result) => ({ title: result.title, url: result.url })),
      error: null,
    };
  }
  const title = (typeof answer.title === 'string' && answer.title.trim()) || keyword;
  return { title: title.trim(), summary, sources: pickSources(answer.sources, results, 5), error: null };
}

/** The top results as text for a chat answer; null without configuration, on errors or without results. */
export async function webSearchTop(query: string, n = RESULTS_PER_SEARCH): Promise<string | null> {
  const { cfg } = await getWebSearchConfig();
  if (!cfg) return null;
  const { results, error } = await webSearch(cfg, query, n);
  if (error || results.length === 0) return null;
  return formatWebResults(results);
}

export function groundingNotes(query: string, formatted: string): string {
  return `${groundingLead(query)}\n\n${formatted}`;
}

export async function webGrounding(query: string): Promise<string | null> {
  const formatted = await webSearchTop(query);
  return formatted === null ? null : groundingNotes(query, formatted);
}
