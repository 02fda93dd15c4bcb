// Client of the sync server's protocol under "/sync/v1": health and existence
// checks, the change feed, file download and upload, and the event stream.
// It keeps no state but the measured clock skew and never retries; retry and
// back-off belong to the engine. Every request goes through the shell's HTTP
// facility with a connect time-out and no total time-out. Every answer is
// checked before it is used, and every failure is raised as one of a few
// kinds (`syncFailureText` words each for the user without the request's
// address, which names the account).
import { readEventData } from '../platform/eventStream';
import { fetch, type HttpRequestInit } from '../platform/http';
import { transportFailureOf } from '../platform/transportFailure';
import type { SyncKeys } from './keys';

export interface SyncConfig {
  /** The server address as stored in `sync_server_url`. */
  baseUrl: string;
  keys: SyncKeys;
}

export interface SyncChange {
  fileId: string;
  seq: number;
  deleted: boolean;
  updatedMs: number;
}

export interface ChangesAnswer {
  seq: number;
  changes: SyncChange[];
}

export interface DownloadedFile {
  blob: Uint8Array<ArrayBuffer>;
  updatedMs: number;
  seq: number;
}

/** An answer of the shell's fetch. */
type HttpAnswer = Awaited<ReturnType<typeof fetch>>;

export type UploadAnswer = { ok: true; seq: number } | { ok: false; conflict: true; remoteUpdatedMs: number };

/** The server knows the account but not this bearer key (401). */
export class SyncAuthError extends Error {
  constructor() {
    super('아이디는 있으나 패스키가 일치하지 않습니다');
    this.name = 'SyncAuthError';
  }
}

/**
 * The server answered with a status the protocol gives no meaning to; the
 * message ("sync put HTTP 500") is for the console.
 */
export class SyncHttpError extends Error {
  constructor(
    operation: string,
    readonly status: number,
  ) {
    super(`${operation} HTTP ${status}`);
    this.name = 'SyncHttpError';
  }
}

/** An answer that is not JSON, or not of the shape the protocol fixes. */
export class SyncAnswerUnreadable extends Error {
  constructor(operation: string, detail: string) {
    super(`${operation}: ${detail}`);
    this.name = 'SyncAnswerUnreadable';
  }
}

/**
 * No answer: the server could not be reached, the connection was cut, or it
 * stayed silent past a limit (`timedOut`). The message is the transport's
 * own, request address included: for the console only.
 */
export class SyncConnectionError extends Error {
  readonly timedOut: boolean;

  constructor(cause: unknown, timedOut?: boolean) {
    const detail = cause instanceof Error ? cause.message : String(cause);
    super(detail);
    this.name = 'SyncConnectionError';
    this.timedOut = timedOut ?? Boolean(transportFailureOf(cause)?.timedOut);
  }
}

const FAILURE_TEXTS = {
  unreachable: '동기화 서버에 연결할 수 없거나 연결이 끊어졌습니다.',
  timedOut: '동기화 서버가 제한 시간 안에 응답하지 않았습니다.',
  unreadable: '동기화 서버의 응답을 읽을 수 없습니다.',
};

/**
 * What the user is shown for a failure of sync: one Korean text per kind of
 * failure, never a request address or the account id; the passkey and size
 * messages, and the vault's and database's own texts, as they are.
 */
export function syncFailureText(error: unknown): string {
  if (error instanceof SyncConnectionError) return error.timedOut ? FAILURE_TEXTS.timedOut : FAILURE_TEXTS.unreachable;
  if (error instanceof SyncAnswerUnreadable) return FAILURE_TEXTS.unreadable;
  if (error instanceof SyncHttpError) return `동기화 서버에서 오류가 발생했습니다 (HTTP ${error.status}).`;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Connect time-outs in ms. */
const HEALTH_CONNECT_MS = 5000;
const REQUEST_CONNECT_MS = 10_000;
const UPLOAD_CONNECT_MS = 15_000;
/** A request of the protocol (not the event stream) whose server stays silent this long fails. */
const REQUEST_IDLE_MS = 60_000;
/** An idle event stream fails after this long without a chunk. */
export const SSE_IDLE_MS = 90 * 1000;
/** The longest event line read; far above any `{"seq":N}` line, it fails a stream that never ends its line. */
export const SSE_MAX_LINE_CHARS = 64 * 1024;
/**
 * The most bytes read of one answer, so a broken or hostile server cannot
 * exhaust memory: a change list of about 250,000 entries, and a file as large
 * as the attachment store's limit (50 MiB) with its envelope.
 */
export const MAX_CHANGES_BYTES = 32 * 1024 * 1024;
export const MAX_FILE_BYTES = 50 * 1024 * 1024 + 64 * 1024;
/** Every other answer is a small JSON object. */
export const MAX_SMALL_ANSWER_BYTES = 64 * 1024;

/** The answers read with a cap, named for the user. */
const ANSWER_NAMES: Record<string, string> = {
  'sync changes': '변경 목록',
  'sync get': '파일',
  'sync put': '업로드',
  'sync exists': '아이디 확인',
};

/** An answer longer than its cap; nothing beyond the cap was read. The message is shown as it is. */
export class SyncAnswerTooLarge extends Error {
  constructor(what: string, cap: number) {
    super(`동기화 서버의 ${ANSWER_NAMES[what] ?? what} 응답이 너무 큽니다 (최대 ${cap} 바이트)`);
    this.name = 'SyncAnswerTooLarge';
  }
}

let clockSkewMs = 0;

/** Server time minus local time in ms, as last measured. */
export function getClockSkew(): number {
  return clockSkewMs;
}

/** The server's clock as far as this device can tell. */
export function serverNow(): number {
  return Date.now() + clockSkewMs;
}

/** Measures the skew from "x-server-time"; a missing or invalid header changes nothing. */
export function noteServerTime(response: HttpAnswer): void {
  const serverTime = Number(response.headers.get('x-server-time') ?? NaN);
  if (Number.isFinite(serverTime) && serverTime > 0) clockSkewMs = serverTime - Date.now();
}

/** The server address without trailing "/", followed by "/sync/v1". */
export function syncBaseUrl(server: string): string {
  return `${server.replace(/\/+$/, '')}/sync/v1`;
}

export function syncAuthHeaders(keys: SyncKeys): Record<string, string> {
  return { Authorization: `Bearer ${keys.authKey}` };
}

function accountUrl(config: SyncConfig, path: string): string {
  return `${syncBaseUrl(config.baseUrl)}/a/${config.keys.accountId}${path}`;
}

/** Releases the body of an answer that is not read. */
function discard(response: HttpAnswer): void {
  response.body?.cancel().catch(() => undefined);
}

/** Every answer of an authorised request: measure the clock, then refuse a 401. */
function checkSyncResponse(response: HttpAnswer): void {
  noteServerTime(response);
  if (response.status === 401) {
    discard(response);
    throw new SyncAuthError();
  }
}

/** The body's bytes, refused as soon as they (or the announced length) exceed `cap`. */
async function readCapped(response: HttpAnswer, cap: number, what: string): Promise<Uint8Array<ArrayBuffer>> {
  if (Number(response.headers.get('content-length') ?? 0) > cap) {
    discard(response);
    throw new SyncAnswerTooLarge(what, cap);
  }
  if (!response.body) return new Uint8Array(0);
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let length = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read().catch(asConnectionFailure);
      if (done) break;
      length += value.byteLength;
      if (length > cap) throw new SyncAnswerTooLarge(what, cap);
      chunks.push(value);
    }
  } finally {
    reader.cancel().catch(() => undefined);
  }
  const all = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.byteLength;
  }
  return all;
}

/** The body parsed as JSON; anything else is unreadable. */
async function readJson(response: HttpAnswer, cap: number, what: string): Promise<unknown> {
  const text = new TextDecoder().decode(await readCapped(response, cap, what));
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new SyncAnswerUnreadable(what, `not JSON (${(error as Error).message})`);
  }
}

/** Sends a request; a failure of the transport is raised as a `SyncConnectionError`. */
function send(url: string, init: HttpRequestInit): Promise<HttpAnswer> {
  return fetch(url, init).catch(asConnectionFailure);
}

function asConnectionFailure(error: unknown): never {
  // Aborting is the engine stopping, and a cap is this client's own refusal.
  if (error instanceof SyncAnswerTooLarge || (error as Error)?.name === 'AbortError') throw error;
  throw new SyncConnectionError(error);
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
/** A sequence number: a whole number from 0. */
const isSeq = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

/**
 * The change list as the protocol fixes it, or `SyncAnswerUnreadable`: a
 * non-negative whole `seq`, and `changes` of entries with a text file id, a
 * whole `seq`, a boolean `deleted` and a time in ms.
 */
function parseChangesAnswer(value: unknown): ChangesAnswer {
  const refuse = (detail: string): never => {
    throw new SyncAnswerUnreadable('sync changes', detail);
  };
  if (!isObject(value)) return refuse('not an object');
  if (!isSeq(value.seq)) return refuse(`seq ${JSON.stringify(value.seq)} is not a whole number from 0`);
  if (!Array.isArray(value.changes)) return refuse('changes is not a list');
  const changes = value.changes.map((entry: unknown, index): SyncChange => {
    if (
      !isObject(entry) ||
      typeof entry.fileId !== 'string' ||
      !isSeq(entry.seq) ||
      typeof entry.deleted !== 'boolean' ||
      !(Number.isFinite(entry.updatedMs) && (entry.updatedMs as number) >= 0)
    ) {
      return refuse(`change ${index} is not {fileId, seq, deleted, updatedMs}`);
    }
    return { fileId: entry.fileId, seq: entry.seq, deleted: entry.deleted, updatedMs: entry.updatedMs as number };
  });
  return { seq: value.seq, changes };
}

function numberOrZero(value: unknown): number {
  const number = typeof value === 'string' && value.trim() === '' ? NaN : Number(value);
  return Number.isFinite(number) ? number : 0;
}

/** True for a 2xx answer; false for anything else, failures included. Never raises. */
export async function isSyncServerHealthy(server: string): Promise<boolean> {
  try {
    const response = await fetch(`${syncBaseUrl(server)}/health`, { connectTimeout: HEALTH_CONNECT_MS, idleTimeout: REQUEST_IDLE_MS });
    noteServerTime(response);
    discard(response);
    return response.ok;
  } catch {
    return false;
  }
}

/** Whether an account id is taken; asked before any key is proven. */
export async function accountExists(server: string, accountId: string): Promise<boolean> {
  const response = await send(`${syncBaseUrl(server)}/a/${accountId}/exists`, { connectTimeout: REQUEST_CONNECT_MS, idleTimeout: REQUEST_IDLE_MS });
  if (!response.ok) {
    discard(response);
    throw new SyncHttpError('sync exists', response.status);
  }
  const answer = await readJson(response, MAX_SMALL_ANSWER_BYTES, 'sync exists');
  if (!isObject(answer)) throw new SyncAnswerUnreadable('sync exists', 'not an object');
  return answer.exists === true;
}

/** The changes after `cursor` (0: from the beginning) and the cursor to keep. */
export async function fetchChanges(config: SyncConfig, cursor: number, signal?: AbortSignal): Promise<ChangesAnswer> {
  const response = await send(accountUrl(config, `/changes/${cursor}`), {
    headers: syncAuthHeaders(config.keys),
    connectTimeout: REQUEST_CONNECT_MS,
    idleTimeout: REQUEST_IDLE_MS,
    signal,
  });
  checkSyncResponse(response);
  if (!response.ok) {
    discard(response);
    throw new SyncHttpError('sync changes', response.status);
  }
  return parseChangesAnswer(await readJson(response, MAX_CHANGES_BYTES, 'sync changes'));
}

/** The blob stored under `fileId`, or none when the server has none (404). */
export async function downloadFile(config: SyncConfig, fileId: string, signal?: AbortSignal): Promise<DownloadedFile | null> {
  const response = await send(accountUrl(config, `/files/${fileId}`), {
    headers: syncAuthHeaders(config.keys),
    connectTimeout: REQUEST_CONNECT_MS,
    idleTimeout: REQUEST_IDLE_MS,
    signal,
  });
  checkSyncResponse(response);
  if (response.status === 404) {
    discard(response);
    return null;
  }
  if (!response.ok) {
    discard(response);
    throw new SyncHttpError('sync get', response.status);
  }
  return {
    blob: await readCapped(response, MAX_FILE_BYTES, 'sync get'),
    updatedMs: numberOrZero(response.headers.get('x-updated-ms')),
    seq: numberOrZero(response.headers.get('x-seq')),
  };
}

/**
 * Uploads a sealed blob, or a deletion when `blob` is none. A 409 is no error:
 * the server keeps a version as new or newer, whose time the answer gives.
 */
export async function uploadFile(
  config: SyncConfig,
  fileId: string,
  blob: Uint8Array<ArrayBuffer> | null,
  updatedMs: number,
  signal?: AbortSignal,
): Promise<UploadAnswer> {
  const response = await send(accountUrl(config, `/files/${fileId}`), {
    method: 'PUT',
    headers: {
      ...syncAuthHeaders(config.keys),
      'Content-Type': 'application/octet-stream',
      'X-Updated-Ms': String(updatedMs),
      'X-Deleted': blob ? '0' : '1',
    },
    body: blob ?? new Uint8Array(0),
    connectTimeout: UPLOAD_CONNECT_MS,
    idleTimeout: REQUEST_IDLE_MS,
    signal,
  });
  checkSyncResponse(response);
  if (response.status === 409) {
    let answer: unknown;
    try {
      answer = await readJson(response, MAX_SMALL_ANSWER_BYTES, 'sync put');
    } catch (error) {
      if (!(error instanceof SyncAnswerUnreadable)) throw error;
      // an unreadable body counts as {}
    }
    return { ok: false, conflict: true, remoteUpdatedMs: isObject(answer) ? numberOrZero(answer.updatedMs) : 0 };
  }
  if (!response.ok) {
    discard(response);
    throw new SyncHttpError('sync put', response.status);
  }
  // An answer without its seq is no proof that the file was stored.
  const answer = await readJson(response, MAX_SMALL_ANSWER_BYTES, 'sync put');
  if (!isObject(answer) || !isSeq(answer.seq)) throw new SyncAnswerUnreadable('sync put', 'no seq');
  return { ok: true, seq: answer.seq };
}

/**
 * Reads the server's event stream, calling `onOpen` once the stream is open
 * and `onSeq` for every announced sequence number, until the stream ends
 * (returns) or fails (raises): silent for `SSE_IDLE_MS`, or a line longer
 * than `SSE_MAX_LINE_CHARS` (`EventLineTooLong`). Aborting `signal` ends the
 * request.
 */
export async function readSyncEvents(
  config: SyncConfig,
  onSeq: (seq: number) => void,
  signal: AbortSignal,
  onOpen: () => void = () => undefined,
): Promise<void> {
  const response = await send(accountUrl(config, '/events'), {
    headers: { ...syncAuthHeaders(config.keys), Accept: 'text/event-stream' },
    connectTimeout: REQUEST_CONNECT_MS,
    signal,
  });
  checkSyncResponse(response);
  if (!response.ok) {
    discard(response);
    throw new SyncHttpError('sync events', response.status);
  }
  if (!response.body) throw new Error('No response body');
  onOpen();
  await readEventData(
    response.body,
    (data) => {
      const seq = announcedSeq(data);
      if (seq !== null) onSeq(seq);
    },
    { maxLineChars: SSE_MAX_LINE_CHARS, read: (reader) => readWithin(reader, SSE_IDLE_MS) },
  );
}

function readWithin(reader: ReadableStreamDefaultReader<Uint8Array>, ms: number) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const idle = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new SyncConnectionError('sync events 하트비트 끊김 — 재연결', true)), ms);
  });
  return Promise.race([reader.read().catch(asConnectionFailure), idle]).finally(() => clearTimeout(timer));
}

/** The seq of a data line whose JSON holds a sequence number; none otherwise. */
function announcedSeq(data: string): number | null {
  try {
    const event: unknown = JSON.parse(data);
    return isObject(event) && isSeq(event.seq) ? event.seq : null;
  } catch {
    return null;
  }
}
