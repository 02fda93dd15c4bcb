// Reads a chat-completion answer by its form, whatever its content type says:
// a stream of server-sent events, or one JSON completion (many servers ignore
// `stream: true`, or send JSON under a stream's type and the reverse). The
// form is told by the first characters of the body. Pure: the runner in
// chatClient.ts feeds it the decoded body and passes on what it answers.
//
// How an answer ends:
//   - a finish_reason "length" (in an event or the completion): cut at the
//     token limit, whatever follows;
//   - any other finish_reason, "[DONE]", or the end of the body after a whole
//     event: complete (a last event may lack its final line feed);
//   - the end of the body inside an event that does not parse: cut.
// An error object in place of the answer (an event or the whole body) throws
// the server's own message; a body of any other form (an HTML page, plain
// text, nothing) is no completion, and one that opens as JSON and does not
// parse is not JSON.
import { eventDataSplitter } from '../platform/eventStream';
import { isObject } from './isObject';

export type AnswerEnd = 'complete' | 'length' | 'cut';

export const AI_NOT_A_COMPLETION = 'AI 서버의 응답이 채팅 응답 형식이 아닙니다';
/** Callers compare with this exact text to decide on a retry. */
export const AI_REPLY_NOT_JSON = '응답이 JSON 형식이 아닙니다';
export const AI_ANSWER_TOO_LARGE = 'AI 응답이 너무 커서 읽지 않았습니다';
const SERVER_ERROR = 'AI 서버가 오류를 알려 왔습니다';
/** The most of a server's error message shown. */
const SERVER_MESSAGE_CHARS = 500;

/** The server answered with an error in place of a completion; the message carries its own text. */
export class AiServerError extends Error {
  constructor(detail: string) {
    super(detail ? `${SERVER_ERROR}: ${detail}` : SERVER_ERROR);
    this.name = 'AiServerError';
  }
}

export interface AnswerReader {
  /** Takes the next piece of the decoded body; answers the reply's text pieces it completed, in order. */
  push(text: string): string[];
  /** True once the stream said "[DONE]": nothing after it belongs to the answer. */
  readonly done: boolean;
  /** The body ended: the text still held and how the answer ended. */
  end(): { pieces: string[]; end: AnswerEnd };
}

type Form = 'events' | 'json';

// Lines an event stream may begin with.
const EVENT_FIELDS = ['data:', ':', 'event:', 'id:', 'retry:'];

// The form of a body that begins with `head` (no leading white space); null while too short to tell.
function formOf(head: string): Form | null {
  if (head.startsWith('{') || head.startsWith('[')) return 'json';
  if (EVENT_FIELDS.some((field) => head.startsWith(field))) return 'events';
  if (EVENT_FIELDS.some((field) => field.startsWith(head))) return null;
  throw new Error(AI_NOT_A_COMPLETION);
}

function serverMessage(error: unknown): string {
  const message = isObject(error) ? (error.message ?? error.code) : error;
  const text = typeof message === 'string' || typeof message === 'number' ? String(message) : '';
  return text.replace(/\s+/g, ' ').trim().slice(0, SERVER_MESSAGE_CHARS);
}

// The text and finish reason of a completion or of one event of a stream;
// null for a value without choices. An error object throws.
function choiceOf(value: unknown): { content: string; finish: unknown } | null {
  if (!isObject(value)) return null;
  if (value.error !== undefined && value.error !== null) throw new AiServerError(serverMessage(value.error));
  if (!Array.isArray(value.choices)) return null;
  const choice: unknown = value.choices[0];
  if (!isObject(choice)) return { content: '', finish: null };
  // Streams carry `delta`; some servers send `message` in its place, and the reverse in a completion.
  const part = isObject(choice.delta) ? choice.delta : choice.message;
  const content = isObject(part) && typeof part.content === 'string' ? part.content : '';
  return { content, finish: choice.finish_reason };
}

/** A reader for one answer; `maxChars` bounds an event line and a whole JSON completion. */
export function answerReader(maxChars: number): AnswerReader {
  let form: Form | null = null;
  let head = '';
  const json: string[] = [];
  let jsonLength = 0;
  const lines = eventDataSplitter(maxChars);
  let finish: unknown = null;
  let done = false;

  // The text of one event's data; `whole` is false when the data does not parse.
  const readEvent = (data: string): { text: string; whole: boolean } => {
    if (data === '[DONE]') {
      done = true;
      return { text: '', whole: true };
    }
    if (data === '') return { text: '', whole: true };
    let value: unknown;
    try {
      value = JSON.parse(data);
    } catch {
      return { text: '', whole: false };
    }
    const choice = choiceOf(value);
    if (choice?.finish) finish = finish === 'length' ? finish : choice.finish;
    return { text: choice?.content ?? '', whole: true };
  };

  const feed = (text: string): string[] => {
    if (form === 'json') {
      jsonLength += text.length;
      if (jsonLength > maxChars) throw new Error(AI_ANSWER_TOO_LARGE);
      json.push(text);
      return [];
    }
    const pieces: string[] = [];
    for (const data of lines.push(text)) {
      if (done) break;
      const { text: piece } = readEvent(data);
      if (piece) pieces.push(piece);
    }
    return pieces;
  };

  const endOf = (whole: boolean): AnswerEnd => {
    if (finish === 'length') return 'length';
    return finish || done || whole ? 'complete' : 'cut';
  };

  return {
    push(text) {
      if (form === null) {
        const rest = (head + text).replace(/^[\s\uFEFF]+/, '');
        form = rest ? formOf(rest) : null;
        if (form === null) {
          head = rest;
          return [];
        }
        head = '';
        return feed(rest);
      }
      return done ? [] : feed(text);
    },
    get done() {
      return done;
    },
    end() {
      if (form === null) throw new Error(AI_NOT_A_COMPLETION);
      if (form === 'events') {
        const last = done ? null : lines.unfinished();
        if (last === null) return { pieces: [], end: endOf(true) };
        const { text, whole } = readEvent(last);
        return { pieces: text ? [text] : [], end: endOf(whole) };
      }
      let value: unknown;
      try {
        value = JSON.parse(json.join(''));
      } catch {
        throw new Error(AI_REPLY_NOT_JSON);
      }
      const choice = choiceOf(value);
      if (!choice) throw new Error(AI_NOT_A_COMPLETION);
      finish = choice.finish;
      return { pieces: choice.content ? [choice.content] : [], end: endOf(true) };
    },
  };
}
