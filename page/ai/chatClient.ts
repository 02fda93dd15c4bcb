// Every language-model call of the page: chat-completion requests of the
// OpenAI form to the profile's endpoint, through the shell's HTTP facility
// (connect timeout, idle limit, no total timeout), answered as text, as parsed
// JSON or as a stream of visible pieces. Nothing is retried here; callers decide.
import { readEventData } from '../platform/eventStream';
import { fetch } from '../platform/http';
import { aiJsonHeaders, getAiProfile, hostOf, requestExtras, type AiProfile, type AiProfileName } from './endpoints';
import { stripThinkBlocks, thinkFilter } from './thinkFilter';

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
 * The longest event line of a streamed reply. Servers send a few tokens per
 * event; this still admits a whole capped chat answer in one event, with
 * every character escaped in its JSON.
 */
export const MAX_STREAM_LINE_CHARS = 8 * 1024 * 1024;
export const AI_NOT_CONFIGURED = 'AI가 설정되지 않았습니다. 설정 > AI 설정에서 서버 URL과 모델을 등록해주세요.';
/** Callers compare with this exact text to decide on a retry. */
export const AI_REPLY_NOT_JSON = '응답이 JSON 형식이 아닙니다';
export const AI_REPLY_CUT = 'AI 응답이 끝나기 전에 연결이 끊겼습니다';

/** True for the error of a call whose abort signal fired, and for no other failure. */
export function isAbortError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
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

// Whatever fails once the signal has fired is the cancellation, not a failure.
async function cancellable<T>(signal: AbortSignal | undefined, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    if (signal?.aborted && !isAbortError(error)) throw new DOMException('The operation was aborted.', 'AbortError');
    throw error;
  }
}

async function postChat(profile: AiProfile, body: Record<string, unknown>, signal: AbortSignal | undefined, idleTimeout?: number) {
  const response = await fetch(profile.endpoint, {
    method: 'POST',
    headers: aiJsonHeaders(profile.apiKey),
    body: JSON.stringify(body),
    signal,
    connectTimeout: AI_CONNECT_TIMEOUT_MS,
    idleTimeout,
  });
  if (!response.ok) {
    response.body?.cancel().catch(() => undefined);
    throw new Error(`AI API error ${response.status} (${hostOf(profile.endpoint)})`);
  }
  return response;
}

/** The reply's text without think blocks. Options default to the utility profile, 512 tokens, temperature 0.3. */
export function chatComplete(messages: readonly ChatMessage[], options: ChatOptions = {}): Promise<string> {
  return cancellable(options.signal, async () => {
    const profile = await requireAiProfile(options.profile ?? 'utility');
    const body = chatRequestBody(profile, messages, {
      stream: false,
      maxTokens: options.maxTokens ?? 512,
      temperature: options.temperature ?? 0.3,
    });
    const text = await (await postChat(profile, body, options.signal, AI_REPLY_IDLE_TIMEOUT_MS)).text();
    let reply: { choices?: { message?: { content?: unknown } }[] } | null;
    try {
      reply = JSON.parse(text);
    } catch {
      // A body cut short or not JSON at all has no reply in it.
      throw new Error(AI_REPLY_NOT_JSON);
    }
    const content = reply?.choices?.[0]?.message?.content;
    return stripThinkBlocks(typeof content === 'string' ? content : '');
  });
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
 * Streams the reply into `onChunk` and resolves when the stream ends, or when
 * `onChunk` answers false. Options
 * default to the utility profile, 1024 tokens, temperature 0.7. When the
 * signal fires the request is cancelled and the call rejects with an
 * AbortError (see `isAbortError`); a server silent for
 * `AI_STREAM_IDLE_TIMEOUT_MS` fails it.
 */
export async function chatStream(messages: readonly ChatMessage[], options: ChatStreamOptions): Promise<void> {
  await streamReply(messages, options);
}

/**
 * The reply's text without think blocks, trimmed, as `chatComplete` answers
 * it, but received as a stream: however long the model writes, a server that
 * sends nothing for `AI_STREAM_IDLE_TIMEOUT_MS` fails the call. A stream that
 * ends before the server marked the reply finished fails too
 * (`AI_REPLY_CUT`), so part of a reply is never taken for all of it. Options
 * default to the utility profile, 512 tokens, temperature 0.3.
 */
export async function chatCompleteStreamed(messages: readonly ChatMessage[], options: ChatOptions = {}): Promise<string> {
  let text = '';
  const { finished } = await streamReply(messages, {
    ...options,
    maxTokens: options.maxTokens ?? 512,
    temperature: options.temperature ?? 0.3,
    onChunk: (piece) => {
      text += piece;
    },
  });
  text = text.trim();
  if (text && !finished) throw new Error(AI_REPLY_CUT);
  return text;
}

// Streams the reply into `onChunk`; answers whether an event marked the reply finished.
function streamReply(messages: readonly ChatMessage[], options: ChatStreamOptions): Promise<{ finished: boolean }> {
  const { signal, onChunk } = options;
  return cancellable(signal, async () => {
    const profile = await requireAiProfile(options.profile ?? 'utility');
    const body = chatRequestBody(profile, messages, {
      stream: true,
      maxTokens: options.maxTokens ?? 1024,
      temperature: options.temperature ?? 0.7,
    });
    const response = await postChat(profile, body, signal, AI_STREAM_IDLE_TIMEOUT_MS);
    if (!response.body) throw new Error('No response body');
    const filter = thinkFilter();
    let stopped = false;
    let finished = false;
    const emit = (text: string) => {
      if (text && onChunk(text) === false) stopped = true;
    };
    await readEventData(
      response.body,
      (data) => {
        let event: { choices?: { delta?: { content?: unknown }; finish_reason?: unknown }[] } | null;
        try {
          event = JSON.parse(data);
        } catch {
          return;
        }
        const choice = event?.choices?.[0];
        if (choice?.finish_reason) finished = true;
        const content = choice?.delta?.content;
        if (typeof content === 'string' && content) emit(filter.push(content));
        return !stopped;
      },
      { maxLineChars: MAX_STREAM_LINE_CHARS },
    );
    if (!stopped) emit(filter.flush());
    return { finished };
  });
}
