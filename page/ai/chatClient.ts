// Every language-model call of the page: chat-completion requests of the
// OpenAI form to the profile's endpoint, through the shell's HTTP facility
// (connect timeout, idle limit, no total timeout), answered as text, as parsed
// JSON or as a stream of visible pieces. Every answer is read by its form
// (answerReader.ts), whether it was asked for as a stream or not. A reply
// that is cut short is never handed on as whole: only the stream may show
// it, and says so. Nothing is retried here; callers decide.
import { fetch } from '../platform/http';
import { transportFailureOf } from '../platform/transportFailure';
import { AI_ANSWER_TOO_LARGE, AI_REPLY_NOT_JSON, answerReader, type AnswerEnd } from './answerReader';
import { aiJsonHeaders, getAiProfile, hostOf, requestExtras, type AiProfile, type AiProfileName } from './endpoints';
import { stripThinkBlocks, thinkFilter } from './thinkFilter';

export { AI_NOT_A_COMPLETION, AI_REPLY_NOT_JSON, AiServerError, type AnswerEnd } from './answerReader';

export type ChatContentPart = { type: 'text'; text: string } | { type: 'image_url'; image_url: { url: string } };

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string | ChatContentPart[];
}

export interface ChatOptions {
  profile?: AiProfileName;
  maxTokens?: number;
  temperature?: number;
  /** Cancels the request; the call then rejects with an error that `isAbortError` recognises. */
  signal?: AbortSignal;
}

export interface ChatStreamOptions extends ChatOptions {
  /**
   * Each visible piece of the reply, in order; think blocks never arrive
   * here. Answering false stops reading: the request is cancelled and the
   * call resolves with what came so far.
   */
  onChunk: (text: string) => void | boolean;
}

export interface JsonAnswer {
  data: unknown;
  error: string | null;
}

export const AI_CONNECT_TIMEOUT_MS = 15_000;
/** How long a server may stay silent on a request that is not streamed. */
export const AI_IDLE_TIMEOUT_MS = 30_000;
/** A reply that is not streamed arrives only once the model has written all of it. */
const AI_REPLY_IDLE_TIMEOUT_MS = 300_000;
/**
 * A streamed reply arrives piece by piece as the model writes it (and a
 * reasoning model's thinking with it), so a minute without a byte is a server
 * that stopped answering, however long the reply.
 */
const AI_STREAM_IDLE_TIMEOUT_MS = 60_000;
/**
 * The longest event line of a streamed reply, and the longest whole reply
 * read. Servers send a few tokens per event; this still admits a whole capped
 * chat answer in one event, with every character escaped in its JSON.
 */
export const MAX_STREAM_LINE_CHARS = 8 * 1024 * 1024;
export const AI_NOT_CONFIGURED = 'AI가 설정되지 않았습니다. 설정 > AI 설정에서 서버 URL과 모델을 등록해주세요.';
export const AI_REPLY_CUT = 'AI 응답이 끝나기 전에 연결이 끊겼습니다';
/** The server stopped the reply at its token limit. */
export const AI_REPLY_TOO_LONG = 'AI 응답이 길이 제한에 걸려 중간에 잘렸습니다';
export const AI_ADDRESS_REFUSED = 'AI 서버 주소는 https 주소이거나 이 컴퓨터(localhost, 127.0.0.1)의 주소여야 합니다';

/** True for the error of a call whose abort signal fired, and for no other failure. */
export function isAbortError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The text that refuses a reply that ended as `end` says, for any end but 'complete'. */
export function cutReplyText(end: Exclude<AnswerEnd, 'complete'>): string {
  return end === 'length' ? AI_REPLY_TOO_LONG : AI_REPLY_CUT;
}

/** The body of a chat-completion request, its keys in the order servers are used to. */
export function chatRequestBody(
  profile: AiProfile,
  messages: readonly ChatMessage[],
  settings: { stream: boolean; maxTokens: number; temperature: number },
): Record<string, unknown> {
  return {
    model: profile.model,
    stream: settings.stream,
    max_tokens: settings.maxTokens,
    temperature: settings.temperature,
    messages,
    ...requestExtras(profile),
  };
}

async function requireAiProfile(profile: AiProfileName): Promise<AiProfile> {
  const resolved = await getAiProfile(profile);
  if (!resolved.endpoint || !resolved.model) throw new Error(AI_NOT_CONFIGURED);
  return resolved;
}

const seconds = (ms: number) => Number((ms / 1000).toFixed(1));

/** What the user is told for a failure of the connection: its kind in Korean, never the request address. */
export function aiFailure(error: unknown): unknown {
  if (error instanceof Error && error.message.startsWith('url not allowed')) return new Error(AI_ADDRESS_REFUSED, { cause: error });
  const failure = transportFailureOf(error);
  if (!failure) return error;
  const text =
    failure.timedOut === 'idle'
      ? `AI 서버가 ${seconds(failure.ms!)}초 동안 응답하지 않았습니다`
      : failure.timedOut === 'connect'
        ? `AI 서버에 ${seconds(failure.ms!)}초 안에 연결하지 못했습니다`
        : `AI 서버에 연결할 수 없거나 연결이 끊어졌습니다 (${failure.reason.replace(/[a-z][a-z0-9+.-]*:\/\/\S+/gi, '…')})`;
  return new Error(text, { cause: error });
}

// Whatever fails once the signal has fired is the cancellation, not a failure;
// any other failure is told in the user's words.
async function aiCall<T>(signal: AbortSignal | undefined, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    if (signal?.aborted && !isAbortError(error)) throw new DOMException('The operation was aborted.', 'AbortError');
    throw aiFailure(error);
  }
}

async function postChat(
  messages: readonly ChatMessage[],
  options: ChatOptions,
  settings: { stream: boolean; maxTokens: number; temperature: number; idleTimeout: number },
) {
  const profile = await requireAiProfile(options.profile ?? 'utility');
  const response = await fetch(profile.endpoint, {
    method: 'POST',
    headers: aiJsonHeaders(profile.apiKey),
    body: JSON.stringify(chatRequestBody(profile, messages, settings)),
    signal: options.signal,
    connectTimeout: AI_CONNECT_TIMEOUT_MS,
    idleTimeout: settings.idleTimeout,
  });
  if (!response.ok) {
    response.body?.cancel().catch(() => undefined);
    throw new Error(`AI API error ${response.status} (${hostOf(profile.endpoint)})`);
  }
  if (!response.body) throw new Error('No response body');
  return response.body;
}

/**
 * Reads the answer in whichever form it came into `onText`, the reply's text
 * as the server wrote it (think blocks included). Answers how the reply
 * ended, or null when `onText` answered false and reading stopped. The body
 * is let go whenever this returns.
 */
async function readAnswer(body: ReadableStream<Uint8Array>, onText: (text: string) => void | boolean): Promise<AnswerEnd | null> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const answer = answerReader(MAX_STREAM_LINE_CHARS);
  const give = (pieces: string[]) => pieces.every((piece) => onText(piece) !== false);
  try {
    while (!answer.done) {
      const { done, value } = await reader.read();
      if (done) break;
      if (!give(answer.push(decoder.decode(value, { stream: true })))) return null;
    }
    const last = answer.end();
    return give(last.pieces) ? last.end : null;
  } finally {
    reader.cancel().catch(() => undefined);
  }
}

// The whole reply without think blocks, trimmed. A reply that did not end
// complete is refused, unless it holds no text (the caller tells of that).
function wholeReply(messages: readonly ChatMessage[], options: ChatOptions, stream: boolean): Promise<string> {
  return aiCall(options.signal, async () => {
    const body = await postChat(messages, options, {
      stream,
      maxTokens: options.maxTokens ?? 512,
      temperature: options.temperature ?? 0.3,
      idleTimeout: stream ? AI_STREAM_IDLE_TIMEOUT_MS : AI_REPLY_IDLE_TIMEOUT_MS,
    });
    let raw = '';
    const end = await readAnswer(body, (piece) => {
      raw += piece;
      if (raw.length > MAX_STREAM_LINE_CHARS) throw new Error(AI_ANSWER_TOO_LARGE);
    });
    const text = stripThinkBlocks(raw);
    if (text && end !== 'complete') throw new Error(cutReplyText(end ?? 'cut'));
    return text;
  });
}

/**
 * The reply's text without think blocks, trimmed; asked for in one piece.
 * A reply cut short (at the token limit or by the connection) is refused
 * with `AI_REPLY_TOO_LONG` or `AI_REPLY_CUT`. Options default to the utility
 * profile, 512 tokens, temperature 0.3.
 */
export function chatComplete(messages: readonly ChatMessage[], options: ChatOptions = {}): Promise<string> {
  return wholeReply(messages, options, false);
}

/**
 * The JSON value of the reply, a code fence around it allowed. Never throws: a
 * failure, the cancellation by `signal` too, is the error field.
 */
export async function chatJson(
  system: string,
  user: string,
  maxTokens = 200,
  profile: AiProfileName = 'utility',
  signal?: AbortSignal,
): Promise<JsonAnswer> {
  let reply: string;
  try {
    reply = await chatComplete(
      [
        { role: 'system', content: system },
        { role: 'user', content: user },
      ],
      { profile, maxTokens, temperature: 0.1, signal },
    );
  } catch (error) {
    return { data: null, error: errorMessage(error) };
  }
  const unfenced = reply.replace(/^```(?:json)?\s*/i, '').replace(/\s*```$/, '').trim();
  try {
    return { data: JSON.parse(unfenced), error: null };
  } catch {
    return { data: null, error: AI_REPLY_NOT_JSON };
  }
}

/** The data of `chatJson`; null on any failure. */
export async function chatJsonData(
  system: string,
  user: string,
  maxTokens = 200,
  profile: AiProfileName = 'utility',
  signal?: AbortSignal,
): Promise<unknown> {
  return (await chatJson(system, user, maxTokens, profile, signal)).data;
}

/**
 * Streams the reply into `onChunk` and resolves, when the answer ends, with
 * how it ended: 'complete', or 'length' and 'cut' for a reply cut short,
 * which the caller should say when it shows the reply; null when `onChunk`
 * answered false. Options default to the utility profile, 1024 tokens,
 * temperature 0.7. When the signal fires the request is cancelled and the
 * call rejects with an AbortError (see `isAbortError`); a server silent for
 * `AI_STREAM_IDLE_TIMEOUT_MS` fails it.
 */
export function chatStream(messages: readonly ChatMessage[], options: ChatStreamOptions): Promise<AnswerEnd | null> {
  return aiCall(options.signal, async () => {
    const body = await postChat(messages, options, {
      stream: true,
      maxTokens: options.maxTokens ?? 1024,
      temperature: options.temperature ?? 0.7,
      idleTimeout: AI_STREAM_IDLE_TIMEOUT_MS,
    });
    const filter = thinkFilter();
    const emit = (text: string) => !text || options.onChunk(text) !== false;
    const end = await readAnswer(body, (piece) => emit(filter.push(piece)));
    return end !== null && emit(filter.flush()) ? end : null;
  });
}

/**
 * The reply's text without think blocks, trimmed, as `chatComplete` answers
 * it, but asked for as a stream: however long the model writes, a server that
 * sends nothing for `AI_STREAM_IDLE_TIMEOUT_MS` fails the call. A reply cut
 * short is refused as by `chatComplete`, so part of a reply is never taken
 * for all of it. Options default to the utility profile, 512 tokens,
 * temperature 0.3.
 */
export function chatCompleteStreamed(messages: readonly ChatMessage[], options: ChatOptions = {}): Promise<string> {
  return wholeReply(messages, options, true);
}
