// One turn of the chat agent: the router decides what the message needs, the
// turn carries it out (search with date filters, re-interpretation, web
// material, or creating a folder or a memo), then streams the grounded answer.
//
// The turn works on its own copy of the conversation and hands every change to
// the host; the host owns busy state and the abort controller and drops what a
// stale turn reports after the user left the conversation.
import { chatJsonData, chatStream, cutReplyText, errorMessage, isAbortError } from '../chatClient';
import { cleanQueryText } from '../dateExpressions';
import { EMPTY_DATE_FILTER, dateFilterLabel, hasDateFilter, type DateFilter } from '../dateFilter';
import { combinedSearch, type CombinedSearchResult } from '../itemSearch';
import { analyzeQuery } from '../prompts';
import { attachmentsContext, loadChatAttachments, searchResultsContext } from './chatContext';
import { createChatItem, createFolder, ensureChatFolder, findFolderByName } from './chatFolders';
import { frameBatch, type FrameBatch } from './frameBatch';
import { CHAT_SYSTEM_PROMPT, FOLDER_NAME_PROMPT, MEMO_WRITER_PROMPT, REINTERPRET_PROMPT, ROUTER_PROMPT, chatTimeLine } from './chatPrompts';
import type { ChatAttachment, ChatMessage, ChatOption } from './chatTypes';
import { groundingNotes, webGrounding, webSearchTop } from '../webSearch';
import { cutUtf16 } from '../../text/plainText';

export const CHAT_CONTEXT_MESSAGES = 20;
/** The most of an answer read; past it the stream is cut and the user told. */
export const MAX_ANSWER_CHARS = 1_000_000;
export const ANSWER_CUT_TEXT = '답변이 너무 길어 앞의 100만 자까지만 받았습니다.';
const FOLDER_NAME_CHARS = 50;

export interface TurnHost {
  /** The whole conversation after each change; while the answer streams, at most once a frame. */
  setMessages(messages: ChatMessage[]): void;
  setStatus(text: string): void;
  setError(text: string): void;
  setAttachments(attachments: ChatAttachment[]): void;
  dataChanged(): void;
}

export interface TurnRequest {
  text: string;
  /** The conversation before this turn's user message. */
  base: readonly ChatMessage[];
  attachments: readonly ChatAttachment[];
  forcedQuery?: string;
  signal: AbortSignal;
}

interface Route {
  search: boolean;
  web: boolean;
  action: 'memo' | 'folder' | null;
  query: string;
}

/** The router's answer as a route; null for anything that is not an object. */
export function parseRoute(value: unknown): Route | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const answer = value as Record<string, unknown>;
  return {
    search: answer.search === true,
    web: answer.web === true,
    action: answer.action === 'memo' || answer.action === 'folder' ? answer.action : null,
    query: typeof answer.query === 'string' ? answer.query.trim() : '',
  };
}

/** The re-interpreter's options: trimmed, both fields non-empty, one per query, at most 4. */
export function parseOptions(value: unknown): ChatOption[] {
  const list = (value as { options?: unknown } | null)?.options;
  if (!Array.isArray(list)) return [];
  const options: ChatOption[] = [];
  for (const entry of list) {
    const label = typeof entry?.label === 'string' ? entry.label.trim() : '';
    const query = typeof entry?.query === 'string' ? entry.query.trim() : '';
    if (label && query && !options.some((option) => option.query === query)) options.push({ label, query });
    if (options.length === 4) break;
  }
  return options;
}

const found = (result: CombinedSearchResult) => result.items.length > 0 || result.folders.length > 0;
const lineOf = (message: ChatMessage, chars: number) => `${message.role}: ${message.content.slice(0, chars)}`;
const textField = (value: unknown, key: string) => {
  const field = (value as Record<string, unknown> | null)?.[key];
  return typeof field === 'string' ? field.trim() : '';
};

const isEmptyAssistant = (message: ChatMessage | undefined) =>
  message?.role === 'assistant' && !message.content && !message.search && !message.options && !message.created;

export async function runTurn(request: TurnRequest, host: TurnHost): Promise<void> {
  const { text, forcedQuery, signal } = request;
  if (!text.trim()) return;
  host.setError('');
  const conversation: ChatMessage[] = [...request.base, { role: 'user', content: text }];
  let messages = conversation;
  const publish = (next: ChatMessage[]) => {
    messages = next;
    host.setMessages(next);
  };
  publish(conversation);
  const say = (content: string, extra: Partial<ChatMessage> = {}) => publish([...messages, { role: 'assistant', content, ...extra }]);
  const stopped = () => signal.aborted;
  let showAnswer: FrameBatch | undefined;

  try {
    let system = `${CHAT_SYSTEM_PROMPT}\n\n${chatTimeLine()}`;
    let temperature = 0.7;
    const blocks: string[] = [];
    let references = '';
    let routerNote = '';

    if (request.attachments.length > 0) {
      host.setStatus('첨부한 참조 읽는 중');
      const { sources, refreshed } = await loadChatAttachments(request.attachments);
      host.setAttachments(refreshed);
      references = attachmentsContext(sources);
      if (references) blocks.push(references);
      routerNote =
        `[시스템 참고] 사용자가 이 대화에 메모/폴더 ${request.attachments.length}개를 참조로 첨부했고 그 내용이 시스템에 이미 제공된다. ` +
        "'이 메모', '첨부한 내용', '위 폴더' 같은 표현은 그 첨부를 가리킨다. 첨부 내용만으로 답할 수 있는 요청이면 search는 false다.\n";
    }
    const routerInput = routerNote + conversation.slice(-3).map((message) => lineOf(message, 500)).join('\n');

    const route: Route | null = forcedQuery
      ? { search: true, web: false, action: null, query: forcedQuery }
      : parseRoute(await chatJsonData(`${chatTimeLine()}\n\n${ROUTER_PROMPT}`, routerInput, 250, 'chat', signal));
    if (stopped()) return;
    let filter: DateFilter = { ...EMPTY_DATE_FILTER };
    let query = route?.query.trim() ?? '';
    const action = forcedQuery ? null : (route?.action ?? null);

    if (action === 'folder') {
      host.setStatus('폴더 이름 확인 중');
      const name = textField(await chatJsonData(FOLDER_NAME_PROMPT, routerInput, 120, 'chat', signal), 'name').slice(0, FOLDER_NAME_CHARS);
      if (stopped()) return;
      if (!name) return say('만들 폴더 이름을 찾지 못했어요. "회의록 폴더 만들어줘"처럼 이름을 알려주세요.');
      const existing = await findFolderByName(name, { exact: true });
      if (existing) {
        return say(`'${name}' 폴더가 이미 있어요.`, { created: { folders: [{ id: existing.id, name, existed: true }], items: [] } });
      }
      host.setStatus(`'${name}' 폴더 생성 중`);
      const folder = await createFolder(name);
      say(`'${name}' 폴더를 만들었어요.`, { created: { folders: [{ id: folder.id, name }], items: [] } });
      host.dataChanged();
      return;
    }

    if (action === 'memo') {
      let webText: string | null = null;
      if (route?.web && query) {
        host.setStatus(`웹에서 '${query}' 검색 중`);
        webText = await webSearchTop(query);
        if (!webText) {
          return say(
            '웹 검색이 설정되지 않았거나 결과가 없어 저장할 내용을 만들지 못했어요. 저장할 내용을 직접 알려주시면 그대로 메모로 만들어 드릴게요.',
          );
        }
      }
      host.setStatus('메모 내용 작성 중');
      const recent = conversation.slice(-5);
      let writerInput = recent.map((message, index) => lineOf(message, index === recent.length - 1 ? 4000 : 500)).join('\n');
      if (references) writerInput += `\n\n[첨부된 참조]\n${references.slice(0, 8000)}`;
      if (webText) writerInput += `\n\n[웹 검색 결과]\n${webText}`;
      const answer = await chatJsonData(MEMO_WRITER_PROMPT, writerInput, 2000, 'chat', signal);
      if (stopped()) return;
      const content = textField(answer, 'content');
      if (!content) return say('저장할 내용을 만들지 못했어요. 어떤 내용을 저장할지 조금 더 구체적으로 알려주세요.');
      const title = textField(answer, 'title') || (query || text).slice(0, 30);
      const kind = (answer as { kind?: unknown }).kind === 'todo' ? 'todo' : 'memo';
      host.setStatus('메모 저장 중');
      const folderName = (answer as { folder?: unknown }).folder;
      const folder = await ensureChatFolder(folderName === undefined || folderName === null ? null : String(folderName));
      const item = await createChatItem(folder.id, kind, title, content);
      say(
        `'${folder.name}' 폴더에 ${kind === 'todo' ? '할일' : '메모'} '${item.title}'을(를) 저장했어요.${folder.created ? ' 폴더가 없어서 새로 만들었어요.' : ''}`,
        {
          created: {
            folders: folder.created ? [{ id: folder.id, name: folder.name }] : [],
            items: [{ id: item.id, project_id: item.project_id, kind: item.kind, title: item.title, project_name: folder.name }],
          },
        },
      );
      host.dataChanged();
      return;
    }

    let keywords: string[] = [];
    if (!forcedQuery && route && (route.search || route.web)) {
      host.setStatus('기간·검색어 분석 중');
      const extraction = await analyzeQuery(text);
      filter = extraction.filter;
      keywords = extraction.keywords;
      if (hasDateFilter(filter)) query = cleanQueryText(query);
    }
    if (stopped()) return;
    const restricted = hasDateFilter(filter);

    if (route && (route.search || route.web) && (query || restricted)) {
      temperature = 0.3;
      let webText: string | null = null;
      if (route.search) {
        const label = query || dateFilterLabel(filter);
        host.setStatus(`메모에서 '${label}' 검색 중`);
        let result = await combinedSearch(query, filter, keywords);
        if (!found(result) && !forcedQuery && query && !restricted) {
          host.setStatus(`웹에서 '${query}' 검색 중`);
          webText = await webSearchTop(query);
          host.setStatus(`'${query}' 의도 분석 중`);
          const answer = await chatJsonData(
            REINTERPRET_PROMPT,
            `사용자 메시지: ${text}\n실패한 검색어: ${query}\n\n[웹 검색 결과]\n${webText ?? '(웹 검색 결과 없음)'}`,
            300,
            'utility',
            signal,
          );
          if (stopped()) return;
          const options = parseOptions(answer);
          if (options.length >= 2) {
            return say(`'${query}'(으)로는 관련 메모를 찾지 못했어요. 어떤 것을 찾으시는지 선택해 주세요.`, { options });
          }
          const better = textField(answer, 'query');
          if (better && better !== query) {
            host.setStatus(`메모에서 '${better}' 재검색 중`);
            const second = await combinedSearch(better, filter);
            if (found(second)) {
              blocks.push(
                `사용자의 검색어 '${query}'를 '${better}'로 재해석해 메모를 검색했고 아래 결과를 실제로 찾았다. '${query}'와 '${better}'는 같은 대상이다. 결과가 없다고 말하지 말고, 재해석 사실을 짧게 언급한 뒤 아래 검색 결과를 근거로 답하라.`,
              );
              result = second;
            }
          }
        }
        if (stopped()) return;
        if (found(result) || restricted) {
          say('', {
            search: {
              query: result.query || label,
              keywords: result.keywords,
              folders: result.folders,
              items: result.items,
              related: result.related,
              filter: restricted ? filter : null,
            },
          });
        }
        blocks.push(await searchResultsContext(result, restricted ? filter : null));
        if (forcedQuery && found(result)) {
          blocks.push(
            `사용자가 제안된 선택지에서 '${query}' 검색을 골랐다. '${query}'와 사용자의 원래 질문을 같은 의도로 간주하고, 결과가 없다고 말하지 말고 위 검색 결과를 근거로 답하라.`,
          );
        }
        if (!found(result) && webText && !route.web) blocks.push(groundingNotes(query, webText));
      }
      if (route.web && query) {
        let grounding: string | null;
        if (webText) {
          grounding = groundingNotes(query, webText);
        } else {
          host.setStatus(`웹에서 '${query}' 검색 중`);
          grounding = await webGrounding(query);
        }
        if (grounding) blocks.push(grounding);
      }
      host.setStatus('');
    } else if (route?.search && request.attachments.length === 0) {
      system +=
        '\n\n사용자가 메모 검색을 원하지만 구체적인 주제·키워드가 없다. 검색할 수 없다고 거절하지 말고, 어떤 주제나 키워드의 메모를 찾는지 한 문장으로 짧게 되물어라.';
    }
    if (stopped()) return;
    if (blocks.length > 0) system = [system, ...blocks].join('\n\n');

    const history = conversation
      .filter((message) => !message.options)
      .slice(-CHAT_CONTEXT_MESSAGES)
      .map(({ role, content }) => ({ role, content }));
    const hasOpenAnswer = messages.length > conversation.length;
    const opened = hasOpenAnswer ? messages : [...messages, { role: 'assistant' as const, content: '' }];
    let answer = '';
    let cut = false;
    const shown = frameBatch(() => {
      const last = opened[opened.length - 1];
      publish([...opened.slice(0, -1), { ...last, content: answer }]);
    });
    showAnswer = shown;
    const end = await chatStream([{ role: 'system', content: system }, ...history], {
      profile: 'chat',
      maxTokens: 1024,
      temperature,
      signal,
      onChunk: (piece) => {
        if (!answer) host.setStatus('');
        const room = MAX_ANSWER_CHARS - answer.length;
        answer += cutUtf16(piece, room);
        shown.request();
        cut = piece.length > room;
        return !cut;
      },
    });
    if (cut) host.setError(ANSWER_CUT_TEXT);
    else if (end && end !== 'complete') host.setError(cutReplyText(end));
  } catch (error) {
    if (!isAbortError(error) && !stopped()) host.setError(errorMessage(error));
  } finally {
    showAnswer?.flush(); // what came is shown however the stream ended
    host.setStatus('');
    if (isEmptyAssistant(messages[messages.length - 1])) publish(messages.slice(0, -1));
  }
}
