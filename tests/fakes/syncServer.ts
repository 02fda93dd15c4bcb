// A faithful fake of the user's sync server, speaking the protocol under
// "/sync/v1" on 127.0.0.1 only. Accounts are created on their first
// authorised request; each account has one sequence that grows with every
// stored change; an upload whose stored version is as new or newer answers
// 409; the event stream announces new sequence numbers and sends keep-alive
// comments (and, when `seqOnOpen` is set, the current seq as it opens).
// Faults (status answers, slow, silent or cut answers, streams that end,
// drop or fall silent, an outage, a history restored from a backup) are
// switched on per test. Its timers are Node's own, so fake timers in a
// test drive the client, never the server; every wait is bounded.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { clearInterval, clearTimeout, setInterval, setTimeout } from 'node:timers';

const realNow = Date.now.bind(Date);
const HEX_64 = /^[0-9a-f]{64}$/;
const MAX_BODY_BYTES = 64 * 1024 * 1024;
/** No request is held (slow or silent) and no stream kept open longer than this. */
const MAX_HOLD_MS = 10 * 60 * 1000;

export interface StoredFile {
  blob: Buffer;
  updatedMs: number;
  deleted: boolean;
  seq: number;
}

interface Account {
  authKey: string;
  seq: number;
  files: Map<string, StoredFile>;
  streams: Set<ServerResponse>;
}

/** An open event stream; a muted one stays open but carries nothing more. */
interface Stream {
  muted: boolean;
}

export interface Fault {
  /** Requests this fault applies to: a method and/or a pattern of the path. */
  method?: string;
  path?: RegExp;
  /** How many matching requests it affects; unlimited when absent. */
  times?: number;
  /** Answer with this status (and body) instead of serving the request. */
  status?: number;
  body?: string;
  /** Serve the request only after this delay. */
  delayMs?: number;
  /** Never answer; the connection is held until the client gives up. */
  silent?: boolean;
  /** Cut the connection: before any answer, or after the head and a part of the body. */
  cut?: 'before-head' | 'mid-body';
  /** Replace the "x-server-time" header: a raw value, or null to leave it out. */
  serverTime?: string | null;
  /** Leave these headers out of the answer. */
  omitHeaders?: string[];
}

/** What an account held at one moment, as a backup keeps it. */
export interface AccountBackup {
  seq: number;
  files: Map<string, StoredFile>;
}

export interface LoggedRequest {
  /** The server's clock when the request arrived. */
  at: number;
  method: string;
  path: string;
  /** The status answered; 0 while the request is held, -1 when it was cut. */
  status: number;
  headers: Record<string, string | string[] | undefined>;
  bodyBytes: number;
}

export interface FakeSyncServerOptions {
  /** Interval of keep-alive comments on an open event stream; 0 sends none. */
  keepAliveMs?: number;
  /** Added to the clock for "x-server-time" and nothing else. */
  clockOffsetMs?: number;
  /** The server's clock; the real one unless a test hands it its own. */
  clock?: () => number;
}

export class FakeSyncServer {
  readonly url: string;
  /** Every request answered or held, oldest first (bounded). */
  readonly requests: LoggedRequest[] = [];
  /** The most requests of one method served at the same time. */
  readonly peakInFlight = new Map<string, number>();
  /** Requests per route ("changes", "files", "events", ...), counted without bound. */
  readonly routeCounts = new Map<string, number>();
  clockOffsetMs: number;
  /** Announce the current seq on every event stream as it opens. */
  seqOnOpen = false;
  private readonly streamState = new WeakMap<ServerResponse, Stream>();
  private readonly inFlight = new Map<string, number>();
  private readonly accounts = new Map<string, Account>();
  private faults: Fault[] = [];
  private readonly held = new Set<ServerResponse>();

  private readonly port: number;

  private constructor(
    private readonly server: Server,
    private readonly keepAliveMs: number,
    clockOffsetMs: number,
    private readonly now: () => number,
  ) {
    this.port = (server.address() as AddressInfo).port;
    this.url = `http://127.0.0.1:${this.port}`;
    this.clockOffsetMs = clockOffsetMs;
  }

  static async start(options: FakeSyncServerOptions = {}): Promise<FakeSyncServer> {
    const server = createServer();
    await new Promise<void>((done, fail) => {
      server.once('error', fail);
      server.listen(0, '127.0.0.1', done);
    });
    const fake = new FakeSyncServer(server, options.keepAliveMs ?? 30_000, options.clockOffsetMs ?? 0, options.clock ?? realNow);
    server.on('request', (request, response) => void fake.handle(request, response));
    return fake;
  }

  async stop(): Promise<void> {
    this.closeStreams();
    await this.close();
  }

  /** The server goes away: it stops listening and every connection is cut, open streams too. */
  async goDown(): Promise<void> {
    this.dropStreams();
    await this.close();
  }

  /** After `goDown`: listens again at the same address, with everything it held. */
  async comeBack(): Promise<void> {
    if (this.server.listening) return;
    await new Promise<void>((done, fail) => {
      this.server.once('error', fail);
      this.server.listen(this.port, '127.0.0.1', () => {
        this.server.off('error', fail);
        done();
      });
    });
  }

  private async close(): Promise<void> {
    for (const response of this.held) response.destroy();
    const closed = new Promise<void>((done) => this.server.close(() => done()));
    this.server.closeAllConnections();
    await closed;
  }

  /** A copy of what the server holds for an account, as a backup keeps it. */
  backup(accountId: string): AccountBackup {
    const account = this.accounts.get(accountId);
    return { seq: account?.seq ?? 0, files: new Map([...(account?.files ?? [])].map(([id, file]) => [id, { ...file }])) };
  }

  /** Puts an account back as a backup held it: its history goes back to the backup's seq. Open streams stay. */
  restore(accountId: string, backup: AccountBackup): void {
    const account = this.accounts.get(accountId);
    if (!account) throw new Error('no such account');
    account.seq = backup.seq;
    account.files = new Map([...backup.files].map(([id, file]) => [id, { ...file }]));
  }

  /** Switches a fault on; it applies to matching requests until used up or cleared. */
  fault(fault: Fault): void {
    this.faults.push({ ...fault });
  }

  clearFaults(): void {
    this.faults = [];
  }

  /** Ends every open event stream normally. */
  closeStreams(): void {
    for (const account of this.accounts.values()) {
      for (const stream of account.streams) stream.end();
      account.streams.clear();
    }
  }

  /** Cuts every open event stream off without an end, as a dropped connection does. */
  dropStreams(): void {
    for (const account of this.accounts.values()) {
      for (const stream of account.streams) stream.destroy();
      account.streams.clear();
    }
  }

  /** Keeps the open event streams open but sends nothing more on them: no announcements, no keep-alives. */
  muteStreams(): void {
    for (const account of this.accounts.values()) for (const stream of account.streams) this.streamState.get(stream)!.muted = true;
  }

  /** Writes raw text to the open event streams of an account (or all). */
  sendRaw(text: string, accountId?: string): void {
    for (const [id, account] of this.accounts) {
      if (accountId && id !== accountId) continue;
      for (const stream of account.streams) this.write(stream, text);
    }
  }

  private write(stream: ServerResponse, text: string): void {
    if (!this.streamState.get(stream)?.muted) stream.write(text);
  }

  openStreams(accountId?: string): number {
    let count = 0;
    for (const [id, account] of this.accounts) if (!accountId || id === accountId) count += account.streams.size;
    return count;
  }

  hasAccount(accountId: string): boolean {
    return this.accounts.has(accountId);
  }

  /** What the server stores for an account: file id → stored file. */
  files(accountId: string): Map<string, StoredFile> {
    return new Map(this.accounts.get(accountId)?.files ?? []);
  }

  currentSeq(accountId: string): number {
    return this.accounts.get(accountId)?.seq ?? 0;
  }

  /** Stores a file as if another device had uploaded it (creating the account); answers its seq. */
  put(accountId: string, authKey: string, fileId: string, blob: Uint8Array | null, updatedMs: number): number {
    let account = this.accounts.get(accountId);
    if (!account) {
      account = { authKey, seq: 0, files: new Map(), streams: new Set() };
      this.accounts.set(accountId, account);
    }
    return this.store(account, fileId, blob ? Buffer.from(blob) : null, updatedMs);
  }

  private store(account: Account, fileId: string, blob: Buffer | null, updatedMs: number): number {
    const seq = ++account.seq;
    account.files.set(fileId, { blob: blob ?? Buffer.alloc(0), updatedMs, deleted: blob === null, seq });
    for (const stream of account.streams) this.write(stream, `event: change\ndata: ${JSON.stringify({ seq })}\n\n`);
    return seq;
  }

  private takeFault(method: string, path: string): Fault | undefined {
    const fault = this.faults.find((f) => (!f.method || f.method === method) && (!f.path || f.path.test(path)));
    if (fault && fault.times !== undefined && --fault.times <= 0) this.faults.splice(this.faults.indexOf(fault), 1);
    return fault;
  }

  private async handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
    const method = request.method ?? 'GET';
    const path = (request.url ?? '/').split('?')[0];
    let body: Buffer;
    try {
      body = await readBody(request);
    } catch {
      response.destroy();
      return;
    }
    const fault = this.takeFault(method, path);
    this.inFlight.set(method, (this.inFlight.get(method) ?? 0) + 1);
    this.peakInFlight.set(method, Math.max(this.peakInFlight.get(method) ?? 0, this.inFlight.get(method)!));
    response.on('close', () => this.inFlight.set(method, this.inFlight.get(method)! - 1));
    const log: LoggedRequest = { at: this.now(), method, path, status: 0, headers: request.headers, bodyBytes: body.length };
    this.requests.push(log);
    if (this.requests.length > 10_000) this.requests.shift();

    const send = (status: number, payload: string | Buffer = '', headers: Record<string, string> = {}) => {
      log.status = status;
      const all: Record<string, string> = { 'x-server-time': String(this.now() + this.clockOffsetMs), ...headers };
      if (fault?.serverTime !== undefined) {
        if (fault.serverTime === null) delete all['x-server-time'];
        else all['x-server-time'] = fault.serverTime;
      }
      for (const name of fault?.omitHeaders ?? []) delete all[name];
      response.writeHead(status, all).end(payload);
    };

    if (fault?.silent) {
      this.hold(response, MAX_HOLD_MS);
      return;
    }
    if (fault?.cut) {
      log.status = -1;
      if (fault.cut === 'mid-body') {
        response.writeHead(200, { 'content-type': 'application/json', 'content-length': '1000' });
        response.write('{"seq":1,"changes":[');
        // flushed before the cut, so the head and part of the body arrive
        setTimeout(() => response.socket?.destroy(), 50);
      } else {
        response.socket?.destroy();
      }
      return;
    }
    if (fault?.delayMs) {
      await new Promise((done) => setTimeout(done, Math.min(fault.delayMs!, MAX_HOLD_MS)));
      if (response.destroyed) return;
    }
    if (fault?.status !== undefined) {
      send(fault.status, fault.body ?? JSON.stringify({ error: `fault ${fault.status}` }), { 'content-type': 'application/json' });
      return;
    }
    this.route(method, path, request, body, response, send);
  }

  private route(
    method: string,
    path: string,
    request: IncomingMessage,
    body: Buffer,
    response: ServerResponse,
    send: (status: number, payload?: string | Buffer, headers?: Record<string, string>) => void,
  ): void {
    const json = (status: number, value: unknown) => send(status, JSON.stringify(value), { 'content-type': 'application/json' });
    if (method === 'GET' && path === '/sync/v1/health') return json(200, { ok: true });

    const match = /^\/sync\/v1\/a\/([^/]+)\/(exists|changes\/[^/]+|files\/[^/]+|events)$/.exec(path);
    if (!match) return json(404, { error: 'not found' });
    const [, accountId, rest] = match;
    const route = rest.split('/')[0];
    this.routeCounts.set(route, (this.routeCounts.get(route) ?? 0) + 1);
    if (!HEX_64.test(accountId)) return json(400, { error: 'bad account id' });
    if (rest === 'exists') return method === 'GET' ? json(200, { exists: this.accounts.has(accountId) }) : json(405, {});

    const account = this.authorise(accountId, request.headers.authorization);
    if (!account) return json(401, { error: 'unauthorized' });

    if (rest.startsWith('changes/')) {
      const cursor = Number(rest.slice('changes/'.length));
      if (method !== 'GET' || !Number.isInteger(cursor) || cursor < 0) return json(400, { error: 'bad cursor' });
      const changes = [...account.files.entries()]
        .filter(([, file]) => file.seq > cursor)
        .sort(([, a], [, b]) => a.seq - b.seq)
        .map(([fileId, file]) => ({ fileId, seq: file.seq, deleted: file.deleted, updatedMs: file.updatedMs }));
      return json(200, { seq: account.seq, changes });
    }

    if (rest.startsWith('files/')) {
      const fileId = rest.slice('files/'.length);
      if (!HEX_64.test(fileId)) return json(400, { error: 'bad file id' });
      const stored = account.files.get(fileId);
      if (method === 'GET') {
        if (!stored || stored.deleted) return json(404, { error: 'no such file' });
        return send(200, stored.blob, {
          'content-type': 'application/octet-stream',
          'x-updated-ms': String(stored.updatedMs),
          'x-seq': String(stored.seq),
        });
      }
      if (method !== 'PUT') return json(405, {});
      const updatedMs = Number(request.headers['x-updated-ms']);
      const deleted = request.headers['x-deleted'] === '1';
      if (!Number.isInteger(updatedMs) || updatedMs < 0) return json(400, { error: 'bad x-updated-ms' });
      if (stored && stored.updatedMs >= updatedMs) return json(409, { updatedMs: stored.updatedMs });
      return json(200, { seq: this.store(account, fileId, deleted ? null : body, updatedMs) });
    }

    // events
    if (method !== 'GET') return json(405, {});
    response.writeHead(200, {
      'content-type': 'text/event-stream',
      'cache-control': 'no-cache',
      'x-server-time': String(this.now() + this.clockOffsetMs),
    });
    response.write(': connected\n\n');
    if (this.seqOnOpen) response.write(`data: ${JSON.stringify({ seq: account.seq })}\n\n`);
    this.streamState.set(response, { muted: false });
    account.streams.add(response);
    const keepAlive = this.keepAliveMs > 0 ? setInterval(() => this.write(response, ': keep-alive\n\n'), this.keepAliveMs) : undefined;
    const limit = setTimeout(() => response.end(), MAX_HOLD_MS);
    response.on('close', () => {
      account.streams.delete(response);
      if (keepAlive) clearInterval(keepAlive);
      clearTimeout(limit);
    });
  }

  private authorise(accountId: string, header: string | undefined): Account | null {
    const token = /^Bearer ([0-9a-f]{64})$/.exec(header ?? '')?.[1];
    if (!token) return null;
    let account = this.accounts.get(accountId);
    if (!account) {
      account = { authKey: token, seq: 0, files: new Map(), streams: new Set() };
      this.accounts.set(accountId, account);
    }
    return account.authKey === token ? account : null;
  }

  private hold(response: ServerResponse, ms: number): void {
    this.held.add(response);
    const timer = setTimeout(() => response.destroy(), ms);
    response.on('close', () => {
      clearTimeout(timer);
      this.held.delete(response);
    });
  }
}

function readBody(request: IncomingMessage): Promise<Buffer> {
  return new Promise((done, fail) => {
    const chunks: Buffer[] = [];
    let size = 0;
    request.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) request.destroy(new Error('body too large'));
      else chunks.push(chunk);
    });
    request.on('end', () => done(Buffer.concat(chunks)));
    request.on('error', fail);
  });
}
