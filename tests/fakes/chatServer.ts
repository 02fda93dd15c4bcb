// A fake chat-completion server of the OpenAI form on 127.0.0.1: POST
// ".../chat/completions" one-shot or streamed (server-sent events written in
// pieces that may split lines and characters), GET ".../models" and the routed
// host's ".../models/user" and ".../key". It tells calls apart by the page's
// own prompt texts, so a test scripts replies per task:
//
//   const chat = await startChatServer();
//   chat.script('queryAnalysis', { content: 'not json' }, { content: '{"keywords":["회의록"]}' });
//   chat.script('other', { content: ['안', '녕'], chunkBytes: 1 });   // streamed byte by byte
//   chat.script('todo', { status: 429 });
//   chat.script('title', { raw: '{"choices":[…]}', type: 'text/plain' });  // any body, any content type
//   chat.script('organize', { silent: true });                        // accepts, never answers
//   chat.script('organize', { content: '정리', after: released });     // answers once `released` settles
//                                                                      // (a stream says it is alive meanwhile)
//   ... chat.requestsOf('queryAnalysis')[1].system
//
// A call with nothing scripted for its task answers 500 "no reply scripted"
// (model lists and the key check answer from `models` and 200 instead). Held
// answers end by themselves after MAX_HOLD_MS; bodies and logs are bounded.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import {
  CUSTOM_ORGANIZE_OPENING,
  IMAGE_DESCRIPTION_PROMPT,
  KEYWORDS_PROMPT,
  ORGANIZE_PROMPT,
  QUERY_ANALYZER_OPENING,
  RELEVANCE_PROMPT,
  TITLE_PROMPT,
  TODO_PROMPT,
} from '../../page/ai/promptTexts';
import {
  CARD_SUMMARY_PROMPT,
  DETAIL_SEARCH_PROMPT,
  KEYWORD_PICK_NORMAL_PROMPT,
  KEYWORD_PICK_SENSITIVE_PROMPT,
} from '../../page/ai/webSearchPrompts';
import {
  CHAT_SYSTEM_PROMPT,
  FOLDER_NAME_PROMPT,
  MEMO_WRITER_PROMPT,
  REINTERPRET_PROMPT,
  ROUTER_PROMPT,
} from '../../page/ai/chat/chatPrompts';
import { FOLDER_SUMMARY_PROMPT } from '../../page/vault/folderSummary';

const MAX_HOLD_MS = 60_000;
const MAX_BODY_BYTES = 16 * 1024 * 1024;
const MAX_LOGGED = 1000;
const PIECE_GAP_MS = 2;
/** How often a held stream says it is still there, as the routed host does while its model works. */
const KEEP_ALIVE_MS = 1000;
const SSE_HEADERS = { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' };

/** The call a chat completion is, by its system prompt; "other" for any prompt not listed. */
export type ChatTask =
  | 'queryAnalysis'
  | 'keywords'
  | 'relevance'
  | 'organize'
  | 'title'
  | 'todo'
  | 'imageDescription'
  | 'webKeywords'
  | 'cardSummary'
  | 'detailSearch'
  | 'folderSummary'
  | 'router'
  | 'folderName'
  | 'memoWriter'
  | 'reinterpret'
  | 'chatAnswer'
  | 'other';
export type ChatRoute = ChatTask | 'models' | 'userModels' | 'key';

// One row per prompt of the page; a new task adds its row here.
const TASKS: [ChatTask, (system: string) => boolean][] = [
  ['queryAnalysis', (system) => system.includes(QUERY_ANALYZER_OPENING)],
  ['keywords', (system) => system === KEYWORDS_PROMPT],
  ['relevance', (system) => system === RELEVANCE_PROMPT],
  ['organize', (system) => system === ORGANIZE_PROMPT || system.startsWith(CUSTOM_ORGANIZE_OPENING)],
  ['title', (system) => system === TITLE_PROMPT],
  ['todo', (system) => system === TODO_PROMPT],
  ['imageDescription', (system) => system === IMAGE_DESCRIPTION_PROMPT],
  ['webKeywords', (system) => system === KEYWORD_PICK_NORMAL_PROMPT || system === KEYWORD_PICK_SENSITIVE_PROMPT],
  ['cardSummary', (system) => system === CARD_SUMMARY_PROMPT],
  ['detailSearch', (system) => system === DETAIL_SEARCH_PROMPT],
  ['folderSummary', (system) => system === FOLDER_SUMMARY_PROMPT],
  ['router', (system) => system.endsWith(ROUTER_PROMPT)],
  ['folderName', (system) => system === FOLDER_NAME_PROMPT],
  ['memoWriter', (system) => system === MEMO_WRITER_PROMPT],
  ['reinterpret', (system) => system === REINTERPRET_PROMPT],
  ['chatAnswer', (system) => system.startsWith(CHAT_SYSTEM_PROMPT)],
];

export type ScriptedReply =
  /**
   * The model's reply. One-shot calls get the pieces joined; streamed calls
   * get one event per piece. The body is written `chunkBytes` bytes at a time
   * (one write per event when absent), lines ending in `lineEnd`, with a
   * pause of `gapMs` (2 ms when absent) between writes. With `after`, the
   * reply waits until that settles (a slow model the test releases); a
   * streamed one sends its head and a comment line every second meanwhile.
   */
  | { content: string | string[]; chunkBytes?: number; lineEnd?: '\n' | '\r\n'; gapMs?: number; after?: Promise<unknown> }
  /** An error status with an optional body. */
  | { status: number; body?: string }
  /**
   * This body as it stands (status 200), under `type` (when absent, a
   * stream's type when one was asked for, else JSON's); `cut` ends it by
   * dropping the connection, `open` never ends it (until the client goes,
   * or MAX_HOLD_MS).
   */
  | { raw: string; type?: string; chunkBytes?: number; cut?: boolean; open?: boolean }
  /** Accepts the request and never answers (until the client gives up, or MAX_HOLD_MS). */
  | { silent: true };

export interface LoggedChatRequest {
  route: ChatRoute;
  method: string;
  path: string;
  headers: IncomingMessage['headers'];
  /** The parsed JSON body of a chat completion; null otherwise. */
  body: Record<string, unknown> | null;
  /** Text of the first system message and of the first user message ('' when absent). */
  system: string;
  user: unknown;
}

export interface ChatServerOptions {
  /** When set, requests without "Authorization: Bearer <apiKey>" answer 401. */
  apiKey?: string;
}

export interface ChatServer {
  /** "http://127.0.0.1:<port>"; append "/v1" or any prefix, the fake matches path endings. */
  readonly url: string;
  /** Entries answered by the model lists (`data` of the answer). */
  models: unknown[];
  /** Queues replies for the next calls of `route`, in order. */
  script(route: ChatRoute, ...replies: ScriptedReply[]): void;
  /** Replies still queued for `route`. */
  pending(route: ChatRoute): number;
  readonly requests: readonly LoggedChatRequest[];
  requestsOf(route: ChatRoute): LoggedChatRequest[];
  /** Requests whose client went away before the answer ended. */
  abandoned(): number;
  /** Forgets scripts, logged requests and models set by a test. */
  reset(): void;
  close(): Promise<void>;
}

export const DEFAULT_MODELS = [
  { id: 'test/small', name: 'Test: Small' },
  { id: 'test/thinker', name: 'Test: Thinker', reasoning: { supported_efforts: ['high', 'low'], mandatory: false } },
];

function routeOf(method: string, path: string, body: Record<string, unknown> | null): ChatRoute | null {
  if (method === 'POST' && path.endsWith('/chat/completions')) return taskOf(body);
  if (method !== 'GET') return null;
  if (path.endsWith('/models/user')) return 'userModels';
  if (path.endsWith('/models')) return 'models';
  if (path.endsWith('/key')) return 'key';
  return null;
}

function messageText(body: Record<string, unknown> | null, role: string): unknown {
  const messages = Array.isArray(body?.messages) ? (body.messages as { role?: unknown; content?: unknown }[]) : [];
  return messages.find((message) => message?.role === role)?.content ?? '';
}

function taskOf(body: Record<string, unknown> | null): ChatTask {
  const system = messageText(body, 'system');
  return TASKS.find(([, matches]) => typeof system === 'string' && matches(system))?.[0] ?? 'other';
}

function completion(model: unknown, content: string) {
  return {
    id: 'chatcmpl-test',
    object: 'chat.completion',
    model,
    choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
  };
}

function eventStream(model: unknown, pieces: string[], lineEnd: string): string[] {
  const event = (delta: Record<string, unknown>, finish: string | null = null) =>
    `data: ${JSON.stringify({ id: 'chatcmpl-test', object: 'chat.completion.chunk', model, choices: [{ index: 0, delta, finish_reason: finish }] })}${lineEnd}${lineEnd}`;
  return [
    `: keep-alive${lineEnd}${lineEnd}`,
    event({ role: 'assistant', content: '' }),
    ...pieces.map((piece) => event({ content: piece })),
    event({}, 'stop'),
    `data: [DONE]${lineEnd}${lineEnd}`,
  ];
}

function splitBytes(text: string, size: number): Buffer[] {
  const bytes = Buffer.from(text, 'utf8');
  const pieces: Buffer[] = [];
  for (let at = 0; at < bytes.length; at += size) pieces.push(bytes.subarray(at, at + size));
  return pieces;
}

export async function startChatServer(options: ChatServerOptions = {}): Promise<ChatServer> {
  const queues = new Map<ChatRoute, ScriptedReply[]>();
  const requests: LoggedChatRequest[] = [];
  const sockets = new Set<Socket>();
  const timers = new Set<NodeJS.Timeout>();
  // Pauses between pieces; closing the server ends them at once.
  const pauses = new Map<NodeJS.Timeout, () => void>();
  let abandoned = 0;

  const later = (ms: number) =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(() => {
        pauses.delete(timer);
        resolve();
      }, ms);
      pauses.set(timer, resolve);
    });

  const readBody = async (request: IncomingMessage): Promise<Buffer | null> => {
    const chunks: Buffer[] = [];
    let length = 0;
    for await (const chunk of request) {
      length += (chunk as Buffer).length;
      if (length > MAX_BODY_BYTES) return null;
      chunks.push(chunk as Buffer);
    }
    return Buffer.concat(chunks);
  };

  // Writes the pieces one by one with a pause between, so that the client reads
  // them apart. None after the last: a client that stops at "[DONE]" has had
  // the whole answer, and the end follows at once.
  const writePieces = async (response: ServerResponse, pieces: (string | Buffer)[], gapMs = PIECE_GAP_MS) => {
    for (const [index, piece] of pieces.entries()) {
      if (response.destroyed) return;
      if (index > 0) await later(gapMs);
      if (response.destroyed) return;
      response.write(piece);
    }
  };

  const hold = (response: ServerResponse) => {
    const timer = setTimeout(() => response.destroy(), MAX_HOLD_MS);
    timers.add(timer);
    response.on('close', () => {
      clearTimeout(timer);
      timers.delete(timer);
    });
  };

  // Comment lines on a held stream until `stop` or the connection closes.
  const keepAlive = (response: ServerResponse) => {
    response.writeHead(200, SSE_HEADERS);
    response.write(': waiting\n\n');
    const timer = setInterval(() => response.write(': waiting\n\n'), KEEP_ALIVE_MS);
    const stop = () => {
      clearInterval(timer);
      timers.delete(timer);
    };
    timers.add(timer);
    response.on('close', stop);
    return stop;
  };

  const answer = async (route: ChatRoute, body: Record<string, unknown> | null, response: ServerResponse) => {
    const reply = queues.get(route)?.shift();
    if (!reply) {
      if (route === 'models' || route === 'userModels') return sendJson(response, 200, { data: server.models });
      if (route === 'key') return sendJson(response, 200, { data: { label: 'test key' } });
      return sendJson(response, 500, { error: { message: `no reply scripted for ${route}` } });
    }
    if ('silent' in reply) return hold(response);
    if ('status' in reply) {
      response.writeHead(reply.status, { 'Content-Type': 'application/json' });
      return response.end(reply.body ?? JSON.stringify({ error: { message: `scripted status ${reply.status}` } }));
    }
    if ('raw' in reply) {
      response.writeHead(200, { 'Content-Type': reply.type ?? (body?.stream ? 'text/event-stream' : 'application/json') });
      if (reply.open) hold(response);
      await writePieces(response, reply.chunkBytes ? splitBytes(reply.raw, reply.chunkBytes) : [reply.raw]);
      if (reply.open) return;
      if (!reply.cut) return response.end();
      await later(PIECE_GAP_MS); // lets the body go out before the connection drops
      return response.socket?.destroy();
    }
    if (reply.after) {
      hold(response);
      const stopKeepAlive = body?.stream === true ? keepAlive(response) : undefined;
      await reply.after.catch(() => undefined);
      stopKeepAlive?.();
      if (response.destroyed) return;
    }
    const pieces = typeof reply.content === 'string' ? [reply.content] : reply.content;
    if (body?.stream !== true) {
      const json = JSON.stringify(completion(body?.model, pieces.join('')));
      response.writeHead(200, { 'Content-Type': 'application/json' });
      await writePieces(response, reply.chunkBytes ? splitBytes(json, reply.chunkBytes) : [json], reply.gapMs);
      return response.end();
    }
    if (!response.headersSent) response.writeHead(200, SSE_HEADERS);
    const events = eventStream(body.model, pieces, reply.lineEnd ?? '\n');
    await writePieces(response, reply.chunkBytes ? splitBytes(events.join(''), reply.chunkBytes) : events, reply.gapMs);
    response.end();
  };

  const sendJson = (response: ServerResponse, status: number, value: unknown) => {
    response.writeHead(status, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(value));
  };

  const httpServer = createServer(async (request, response) => {
    response.socket?.setNoDelay(true);
    response.on('close', () => {
      if (!response.writableFinished) abandoned += 1;
    });
    const method = request.method ?? 'GET';
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    const raw = await readBody(request);
    if (raw === null) return sendJson(response, 413, { error: { message: 'body too large' } });
    let body: Record<string, unknown> | null = null;
    if (method === 'POST') {
      try {
        body = JSON.parse(raw.toString('utf8'));
      } catch {
        return sendJson(response, 400, { error: { message: 'body is not JSON' } });
      }
    }
    const route = routeOf(method, path, body);
    if (!route) return sendJson(response, 404, { error: { message: `no route ${method} ${path}` } });
    requests.push({
      route,
      method,
      path,
      headers: request.headers,
      body,
      system: String(messageText(body, 'system')),
      user: messageText(body, 'user'),
    });
    if (requests.length > MAX_LOGGED) requests.shift();
    if (options.apiKey && request.headers.authorization !== `Bearer ${options.apiKey}`) {
      return sendJson(response, 401, { error: { message: 'invalid api key' } });
    }
    if (body && (typeof body.model !== 'string' || !Array.isArray(body.messages))) {
      return sendJson(response, 400, { error: { message: 'model and messages are required' } });
    }
    await answer(route, body, response);
  });
  httpServer.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => httpServer.listen(0, '127.0.0.1', resolve));
  const { port } = httpServer.address() as AddressInfo;

  const server: ChatServer = {
    url: `http://127.0.0.1:${port}`,
    models: [...DEFAULT_MODELS],
    script(route, ...replies) {
      queues.set(route, [...(queues.get(route) ?? []), ...replies]);
    },
    pending: (route) => queues.get(route)?.length ?? 0,
    requests,
    requestsOf: (route) => requests.filter((request) => request.route === route),
    abandoned: () => abandoned,
    reset() {
      queues.clear();
      requests.length = 0;
      abandoned = 0;
      server.models = [...DEFAULT_MODELS];
    },
    async close() {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      for (const [timer, resolve] of pauses) {
        clearTimeout(timer);
        resolve();
      }
      pauses.clear();
      for (const socket of sockets) socket.destroy();
      await new Promise<void>((resolve) => httpServer.close(() => resolve()));
    },
  };
  return server;
}
