// The page's fetch. The page's own policy lets it reach no server, so every
// request goes through the shell's HTTP facility, which admits https anywhere
// and plain http only to localhost and 127.0.0.1, checked again on redirects;
// a redirect to another origin drops the credential headers, as browsers do.
// Unlike the browser's fetch it takes a connect timeout and an idle timeout,
// has no total one, and reads no more than a cap of a body into memory.
import { toBase64 } from '../text/bytes';
import { invoke } from './ipc';

export interface HttpRequestInit {
  method?: string;
  headers?: HeadersInit;
  body?: string | Uint8Array | ArrayBuffer | null;
  /** Aborting rejects with an error named "AbortError", before or after the head. */
  signal?: AbortSignal | null;
  /** Milliseconds allowed for making the connection (name lookup, TCP, TLS). */
  connectTimeout?: number;
  /**
   * Milliseconds the server may stay silent once asked, before the head and
   * within the body; time in which the page leaves arrived bytes unread does
   * not count. For requests that have no streaming wait of their own.
   */
  idleTimeout?: number;
  /**
   * Refuses this machine and private networks: every address the host
   * resolves to must be public, also on redirects, and the connection goes
   * to a checked address.
   */
  publicOnly?: boolean;
  /**
   * Headers that must not follow a redirect to another origin, beside
   * Authorization, Proxy-Authorization, Cookie, x-api-key and
   * X-Subscription-Token, which never do.
   */
  credentialHeaders?: string[];
  /** The most bytes that arrayBuffer(), text() and json() read (MAX_BODY_BYTES when absent). */
  maxBodyBytes?: number;
}

/** What arrayBuffer(), text() and json() read at most unless the request says otherwise. */
export const MAX_BODY_BYTES = 32 * 1024 * 1024;

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

// Statuses whose answers carry no body, as in the browser's fetch.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);
const NORMALIZED_METHODS = ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT'];

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

function milliseconds(name: string, value: number | undefined): number | null {
  if (value === undefined) return null;
  if (!(Number.isFinite(value) && value > 0)) {
    throw new TypeError(`${name} must be a positive number of milliseconds, not ${value}`);
  }
  return Math.ceil(value);
}

function tooLarge(url: string, cap: number): Error {
  return new Error(`response body from ${url} is larger than ${cap} bytes`);
}

// The facility fails with a plain message text; callers get an Error holding it.
function facilityError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

function cancelRequest(command: 'fetch_cancel' | 'fetch_cancel_body', rid: number): void {
  invoke(`plugin:http|${command}`, { rid }).catch(() => undefined);
}

// A body the page never reads to its end would hold its connection; once
// nothing can read it any more, the shell lets it go.
const unreadBodies = new FinalizationRegistry<number>((rid) => cancelRequest('fetch_cancel_body', rid));

function encodeBody(body: HttpRequestInit['body'], headers: Headers): string | null {
  if (body == null) return null;
  if (typeof body === 'string') {
    if (!headers.has('content-type')) headers.set('content-type', 'text/plain;charset=UTF-8');
    return toBase64(new TextEncoder().encode(body));
  }
  return toBase64(body instanceof Uint8Array ? body : new Uint8Array(body));
}

// Settles with `work`, or rejects with an AbortError as soon as `signal` fires
// (calling `onAbort` first).
function unlessAborted<T>(work: Promise<T>, signal: AbortSignal | undefined, onAbort: () => void): Promise<T> {
  if (!signal) return work;
  return new Promise<T>((resolve, reject) => {
    const abort = () => {
      onAbort();
      reject(abortError());
    };
    if (signal.aborted) return abort();
    signal.addEventListener('abort', abort, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener('abort', abort));
  });
}

function bodyStream(rid: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  let ended = false;
  let abort = () => {};
  const end = () => {
    ended = true;
    signal?.removeEventListener('abort', abort);
    unreadBodies.unregister(token);
  };
  const token = {};
  const stream = new ReadableStream<Uint8Array>(
    {
      start(controller) {
        abort = () => {
          if (ended) return;
          end();
          cancelRequest('fetch_cancel', rid);
          controller.error(abortError());
        };
        if (signal?.aborted) abort();
        else signal?.addEventListener('abort', abort, { once: true });
      },
      async pull(controller) {
        for (;;) {
          let chunk: ArrayBuffer | null;
          try {
            chunk = await invoke<ArrayBuffer | null>('plugin:http|fetch_read_body', { rid });
          } catch (reason) {
            if (ended) return;
            end();
            controller.error(facilityError(reason));
            return;
          }
          if (ended) return;
          if (chunk === null) {
            end();
            controller.close();
            return;
          }
          if (chunk.byteLength > 0) {
            controller.enqueue(new Uint8Array(chunk));
            return;
          }
        }
      },
      cancel() {
        if (ended) return;
        end();
        cancelRequest('fetch_cancel_body', rid);
      },
    },
    { highWaterMark: 0 },
  );
  unreadBodies.register(stream, rid, token);
  return stream;
}

/** The answer of fetch: its head at once, its body as a stream of chunks as they arrive. */
export class HttpResponse {
  readonly status: number;
  readonly statusText: string;
  /** The address that answered, after redirects. */
  readonly url: string;
  readonly ok: boolean;
  readonly headers: Headers;
  /** Null for HEAD requests and for statuses that carry no body. */
  readonly body: ReadableStream<Uint8Array> | null;
  private used = false;
  private readonly maxBodyBytes: number;

  constructor(head: ResponseHead, body: ReadableStream<Uint8Array> | null, maxBodyBytes = MAX_BODY_BYTES) {
    this.maxBodyBytes = maxBodyBytes;
    this.status = head.status;
    this.statusText = head.statusText;
    this.url = head.url;
    this.ok = head.status >= 200 && head.status <= 299;
    this.headers = new Headers();
    for (const [name, value] of head.headers) this.headers.append(name, value);
    this.body = body;
  }

  get bodyUsed(): boolean {
    return this.used;
  }

  /** The whole body; rejects, and stops reading, once it passes the request's cap. */
  async arrayBuffer(): Promise<ArrayBuffer> {
    if (this.used || this.body?.locked) throw new TypeError('Body has already been consumed.');
    this.used = true;
    if (!this.body) return new ArrayBuffer(0);
    const cap = this.maxBodyBytes;
    const reader = this.body.getReader();
    if (Number(this.headers.get('content-length') ?? 0) > cap) {
      reader.cancel().catch(() => undefined);
      throw tooLarge(this.url, cap);
    }
    const chunks: Uint8Array[] = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.byteLength;
      if (length > cap) {
        reader.cancel().catch(() => undefined);
        throw tooLarge(this.url, cap);
      }
      chunks.push(value);
    }
    const all = new Uint8Array(length);
    let at = 0;
    for (const chunk of chunks) {
      all.set(chunk, at);
      at += chunk.byteLength;
    }
    return all.buffer;
  }

  async text(): Promise<string> {
    return new TextDecoder().decode(await this.arrayBuffer());
  }

  async json<T = unknown>(): Promise<T> {
    return JSON.parse(await this.text()) as T;
  }
}

/**
 * Requests `input` through the shell. Resolves once the head has arrived; an
 * error status is an answer (`ok` false), not a failure. Rejects with an Error
 * holding the facility's message when the address is outside the facility's
 * scope or the transport fails, and with an "AbortError" when `signal` fires.
 */
export async function fetch(input: string | URL, init: HttpRequestInit = {}): Promise<HttpResponse> {
  const signal = init.signal ?? undefined;
  if (signal?.aborted) throw abortError();
  const upper = (init.method ?? 'GET').toUpperCase();
  const method = NORMALIZED_METHODS.includes(upper) ? upper : (init.method as string);
  const headers = new Headers(init.headers);
  const body = encodeBody(init.body, headers);
  if (body !== null && (method === 'GET' || method === 'HEAD')) {
    throw new TypeError(`Request with ${method} method cannot have a body.`);
  }
  const connectTimeout = milliseconds('connectTimeout', init.connectTimeout);
  const idleTimeout = milliseconds('idleTimeout', init.idleTimeout);
  const maxBodyBytes = init.maxBodyBytes ?? MAX_BODY_BYTES;
  if (!(Number.isSafeInteger(maxBodyBytes) && maxBodyBytes >= 0)) {
    throw new TypeError(`maxBodyBytes must be a whole number of bytes, not ${maxBodyBytes}`);
  }
  const url = new URL(String(input)).href;

  let rid: number;
  try {
    rid = await invoke<number>('plugin:http|fetch', {
      method,
      url,
      headers: [...headers],
      body,
      connectTimeout,
      idleTimeout,
      publicOnly: init.publicOnly === true,
      credentialHeaders: init.credentialHeaders ?? [],
    });
  } catch (reason) {
    throw facilityError(reason);
  }
  if (signal?.aborted) {
    cancelRequest('fetch_cancel', rid);
    throw abortError();
  }

  let head: ResponseHead;
  try {
    head = await unlessAborted(invoke<ResponseHead>('plugin:http|fetch_send', { rid }), signal, () =>
      cancelRequest('fetch_cancel', rid),
    );
  } catch (reason) {
    throw reason instanceof DOMException ? reason : facilityError(reason);
  }
  if (method === 'HEAD' || NULL_BODY_STATUSES.has(head.status)) {
    cancelRequest('fetch_cancel_body', rid);
    return new HttpResponse(head, null, maxBodyBytes);
  }
  return new HttpResponse(head, bodyStream(rid, signal), maxBodyBytes);
}
