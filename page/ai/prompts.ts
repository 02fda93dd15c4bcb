// Single-shot model tasks of the utility profile: query analysis, keywords,
// relevance judging, memo organising with titles, to-do extraction and image
// descriptions. Every answer is checked field by field; searches fall back to
// empty or pattern-based results, user-started tasks fail with a text to show.
import { AI_REPLY_NOT_JSON, chatComplete, chatCompleteStreamed, chatJson } from './chatClient';
import { mergeRegexDates, regexExtraction, validateDateFilter, type DateFilter } from './dateFilter';
import {
  customOrganizePrompt,
  IMAGE_DESCRIPTION_PROMPT,
  IMAGE_DESCRIPTION_REQUEST,
  JSON_ONLY_RETRY,
  KEYWORDS_PROMPT,
  ORGANIZE_PROMPT,
  ORGANIZE_REQUEST,
  queryAnalysisPrompt,
  RELEVANCE_PROMPT,
  RELEVANCE_REQUEST,
  TITLE_PROMPT,
  TITLE_REQUEST,
  TODO_PROMPT,
  TODO_REQUEST,
} from './promptTexts';
import { isObject } from './isObject';

export interface QueryExtraction {
  /** Distinct, at most 10. */
  keywords: string[];
  /** The query without date and time words. */
  cleaned: string;
  filter: DateFilter;
}

export interface OrganizePreset {
  id: string;
  title: string;
  instruction: string;
}

export interface OrganizeResult {
  content: string;
  /** Empty when no title was asked for or making one failed. */
  title: string;
}

export interface TodoList {
  title: string;
  /** 1 to 20. */
  items: string[];
}

/** Item id → relevant; an id that is missing was not judged. */
export type RelevanceJudgement = Map<number, boolean>;

const MAX_KEYWORDS = 10;
const MAX_TODO_ITEMS = 20;

/** An organiser's answer with nothing left to show: applying it would empty the memo. */
export const ORGANIZE_EMPTY = 'AI 응답이 비어 있어 정리하지 못했습니다';

// Texts and numbers as trimmed texts, empty ones and repeats dropped.
function distinctTexts(values: readonly unknown[]): string[] {
  const texts = values
    .filter((value) => typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value)))
    .map((value) => String(value).trim())
    .filter((text) => text !== '');
  return [...new Set(texts)];
}

/** A model's extraction, checked; null when it is not an object. */
export function validateExtraction(value: unknown, query: string): QueryExtraction | null {
  if (!isObject(value)) return null;
  const cleaned = typeof value.cleaned === 'string' ? value.cleaned.trim() : '';
  return {
    keywords: Array.isArray(value.keywords) ? distinctTexts(value.keywords).slice(0, MAX_KEYWORDS) : [],
    cleaned: cleaned || query,
    filter: validateDateFilter(value),
  };
}

/** The model's reading of a search query; null when it gave no usable answer (one retry when it was not JSON). */
export async function analyzeQueryWithAi(query: string, now: Date = new Date()): Promise<QueryExtraction | null> {
  const system = queryAnalysisPrompt(now);
  let answer = await chatJson(system, query, 400);
  if (answer.data == null && answer.error === AI_REPLY_NOT_JSON) {
    answer = await chatJson(`${system}\n\n${JSON_ONLY_RETRY}`, query, 400);
  }
  return answer.data == null ? null : validateExtraction(answer.data, query);
}

/** Keywords and a date filter for a search; never fails (the pattern parser's dates when the model cannot help). */
export async function analyzeQuery(query: string): Promise<QueryExtraction> {
  try {
    const extraction = await analyzeQueryWithAi(query);
    if (extraction) return mergeRegexDates(extraction, query);
  } catch {
    // Falls through to the pattern parser.
  }
  return regexExtraction(query);
}

/** Search keywords for a query; an empty list when the model call fails. */
export async function extractKeywords(query: string): Promise<string[]> {
  const { data } = await chatJson(KEYWORDS_PROMPT, query, 200);
  if (!Array.isArray(data)) return [];
  const whole = query.trim().toLowerCase();
  return distinctTexts(data)
    .filter((keyword) => keyword.toLowerCase() !== whole)
    .slice(0, MAX_KEYWORDS);
}

/** Core keywords occur in the query (ignoring case and white space); all others are extra. */
export function splitCoreKeywords(query: string, keywords: readonly string[]): { core: string[]; extra: string[] } {
  const squash = (value: string) => value.toLowerCase().replace(/\s+/g, '');
  const squashedQuery = squash(query);
  const core: string[] = [];
  const extra: string[] = [];
  for (const keyword of keywords) {
    if (keyword.trim() === '') continue;
    (squashedQuery.includes(squash(keyword)) ? core : extra).push(keyword);
  }
  return { core, extra };
}

// 12 and "12" are the id 12; anything else is none.
function integerOf(value: unknown): number | null {
  if (typeof value !== 'number' && !(typeof value === 'string' && value.trim() !== '')) return null;
  const number = Number(value);
  return Number.isInteger(number) ? number : null;
}

function relevanceRequest(query: string, items: readonly { id: number; title: string; content: string }[]): string {
  const listed = items.map((item) => `(id: ${item.id}) 제목: ${item.title}\n내용: ${item.content.slice(0, 500)}`).join('\n\n');
  return `[검색 질문]\n${query}\n\n[검색 결과 항목]\n${listed}\n\n${RELEVANCE_REQUEST}`;
}

/** Judges search hits against the query; null when the judge failed, and the caller keeps every hit. */
export async function judgeRelevance(
  query: string,
  items: readonly { id: number; title: string; content: string }[],
): Promise<RelevanceJudgement | null> {
  if (items.length === 0) return new Map();
  const { data, error } = await chatJson(RELEVANCE_PROMPT, relevanceRequest(query, items), 200);
  if (error || data == null) return null;
  const entries = Array.isArray(data) ? data : isObject(data) && Array.isArray(data.judgments) ? data.judgments : null;
  if (!entries) return null;
  const judgement: RelevanceJudgement = new Map();
  for (const entry of entries) {
    if (!isObject(entry)) continue;
    const id = integerOf(entry.id);
    if (id === null) continue;
    const relevant = entry.relevant;
    if (typeof relevant === 'boolean') judgement.set(id, relevant);
    else if (relevant === 'true' || relevant === 'false') judgement.set(id, relevant === 'true');
  }
  return judgement;
}

/** A new preset id: a random UUID, or a time-and-random id where the platform has none. */
export function newPresetId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `p${Date.now().toString(36)}${random}`;
}

/** The presets stored in `organize_presets`; a damaged setting reads as none. */
export function parseOrganizePresets(text: string): OrganizePreset[] {
  if (text.trim() === '') return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(isObject).flatMap((entry) => {
    const title = typeof entry.title === 'string' ? entry.title.trim() : '';
    const instruction = typeof entry.instruction === 'string' ? entry.instruction.trim() : '';
    if (!title || !instruction) return [];
    const id = typeof entry.id === 'string' && entry.id.trim() !== '' ? entry.id : newPresetId();
    return [{ id, title, instruction }];
  });
}

export function serializeOrganizePresets(presets: readonly OrganizePreset[]): string {
  return JSON.stringify(presets.map(({ id, title, instruction }) => ({ id, title, instruction })));
}

// The first line of the reply without one pair of quotes or corner brackets.
function cleanTitle(reply: string): string {
  const firstLine = reply.trim().split(/\r?\n/)[0];
  return firstLine.replace(/^["'「『]/, '').replace(/["'」』]$/, '').trim();
}

/**
 * Organises a memo (by the user's instruction when given) and, unless
 * `generateTitle` is false, names it. The organiser's failure is passed on, an
 * answer with no text is one (`ORGANIZE_EMPTY`), and so is one cut short; a
 * failed or cut title is just empty. Both replies are asked for as streams, so
 * a long one is no silent server; `signal` cancels the call.
 */
export async function organizeMemo(
  text: string,
  instruction: string | null | undefined,
  options: { generateTitle?: boolean; signal?: AbortSignal } = {},
): Promise<OrganizeResult> {
  const { signal } = options;
  const system = instruction && instruction.trim() ? customOrganizePrompt(instruction) : ORGANIZE_PROMPT;
  const content = await chatCompleteStreamed(
    [
      { role: 'system', content: system },
      { role: 'user', content: `${ORGANIZE_REQUEST}\n\n${text}` },
    ],
    { temperature: 0.3, maxTokens: Math.min(8192, Math.max(2048, 2 * text.length)), signal },
  );
  if (!content) throw new Error(ORGANIZE_EMPTY);
  if (options.generateTitle === false) return { content, title: '' };
  try {
    const reply = await chatCompleteStreamed(
      [
        { role: 'system', content: TITLE_PROMPT },
        { role: 'user', content: `${TITLE_REQUEST}\n\n${content.slice(0, 2000)}` },
      ],
      { temperature: 0.3, maxTokens: 128, signal },
    );
    return { content, title: cleanTitle(reply) };
  } catch (error) {
    if (signal?.aborted) throw error;
    return { content, title: '' };
  }
}

/** A model's to-do list, checked: text items only, at most 20; the first item names an untitled list. */
export function validateTodoList(value: unknown): TodoList | null {
  if (!isObject(value) || !Array.isArray(value.items)) return null;
  const items = [
    ...new Set(value.items.filter((item): item is string => typeof item === 'string').map((item) => item.trim()).filter(Boolean)),
  ].slice(0, MAX_TODO_ITEMS);
  if (items.length === 0) return null;
  const title = typeof value.title === 'string' && value.title.trim() !== '' ? value.title.trim() : items[0];
  return { title, items };
}

/** The to-dos in a text, or an error whose message the caller shows; `signal` cancels the call. */
export async function extractTodoList(text: string, options: { signal?: AbortSignal } = {}): Promise<TodoList> {
  const { data, error } = await chatJson(TODO_PROMPT, `${TODO_REQUEST}\n\n${text}`, 1024, 'utility', options.signal);
  if (error) throw new Error(error);
  const list = validateTodoList(data);
  if (!list) throw new Error('할 일을 추출하지 못했습니다');
  return list;
}

/** Two or three Korean sentences about an image given as a data address; failures are passed on. */
export function describeImage(dataUrl: string): Promise<string> {
  return chatComplete(
    [
      { role: 'system', content: IMAGE_DESCRIPTION_PROMPT },
      {
        role: 'user',
        content: [
          { type: 'image_url', image_url: { url: dataUrl } },
          { type: 'text', text: IMAGE_DESCRIPTION_REQUEST },
        ],
      },
    ],
    { maxTokens: 300 },
  );
}
