// The user's update and changelog server on 127.0.0.1, as the program's
// updater and update panel speak to it:
//   GET /api/updater/latest?target=&arch=  204, a release description (flat or
//                                          under "platforms"), an error status,
//                                          or silence (the connection accepted,
//                                          nothing answered)
//   GET /package                            the package bytes, in timed pieces,
//                                          with or without Content-Length
//   GET /api/changelog                      any body and status the test sets
// Every answer ends by itself: a package's pieces are spread over at most
// MAX_SPREAD_MS, and a silent answer closes its connection after
// MAX_SILENCE_MS, whatever the test asks for.
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

const MAX_SPREAD_MS = 10_000;
const MAX_SILENCE_MS = 60_000;

/** What the update endpoint answers. */
export type ReleaseAnswer =
  | { kind: 'none' }
  | { kind: 'status'; status: number }
  | { kind: 'silent' }
  | { kind: 'description'; description: Record<string, unknown> };

export interface PackageOptions {
  /** Sends Content-Length; without it the body is chunked and its size unknown. */
  withLength?: boolean;
  /** Pieces the bytes are sent in, and the time they are spread over. */
  pieces?: number;
  spreadMs?: number;
}

export interface ReceivedUpdateRequest {
  path: string;
  query: Record<string, string>;
  accept: string | undefined;
}

export class FakeUpdateServer {
  readonly requests: ReceivedUpdateRequest[] = [];
  private release: ReleaseAnswer = { kind: 'none' };
  private packageBytes: Buffer = Buffer.alloc(0);
  private packageOptions: Required<PackageOptions> = { withLength: true, pieces: 1, spreadMs: 0 };
  private changelog: { status: number; body: string } = { status: 404, body: '' };
  private readonly sockets = new Set<Socket>();
  private readonly timers = new Set<NodeJS.Timeout>();

  private constructor(private readonly server: Server) {}

  static async start(): Promise<FakeUpdateServer> {
    const server = createServer();
    const fake = new FakeUpdateServer(server);
    server.on('request', (request, response) => {
      const url = new URL(request.url ?? '/', 'http://127.0.0.1');
      fake.requests.push({ path: url.pathname, query: Object.fromEntries(url.searchParams), accept: request.headers.accept });
      if (url.pathname === '/api/updater/latest') fake.answerRelease(response);
      else if (url.pathname === '/package') fake.answerPackage(response);
      else if (url.pathname === '/api/changelog') response.writeHead(fake.changelog.status).end(fake.changelog.body);
      else response.writeHead(404).end();
    });
    server.on('connection', (socket) => {
      fake.sockets.add(socket);
      socket.on('close', () => fake.sockets.delete(socket));
    });
    await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
    return fake;
  }

  get url(): string {
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  get packageUrl(): string {
    return `${this.url}/package`;
  }

  /** What the update endpoint answers from now on. */
  setRelease(answer: ReleaseAnswer): void {
    this.release = answer;
  }

  /** A release description offering `version` with this server's package. */
  offer(version: string, signature: string, extra: Record<string, unknown> = {}): void {
    this.setRelease({ kind: 'description', description: { version, url: this.packageUrl, signature, ...extra } });
  }

  setPackage(bytes: Buffer, options: PackageOptions = {}): void {
    this.packageBytes = bytes;
    this.packageOptions = { withLength: true, pieces: 1, spreadMs: 0, ...options };
  }

  /** The changelog endpoint's answer: a value is sent as JSON, a string as it is. */
  setChangelog(body: unknown, status = 200): void {
    this.changelog = { status, body: typeof body === 'string' ? body : JSON.stringify(body) };
  }

  hits(path: string): number {
    return this.requests.filter((request) => request.path === path).length;
  }

  async stop(): Promise<void> {
    for (const timer of this.timers) clearTimeout(timer);
    for (const socket of this.sockets) socket.destroy();
    await new Promise<void>((done) => this.server.close(() => done()));
  }

  private answerRelease(response: ServerResponse): void {
    const answer = this.release;
    if (answer.kind === 'silent') {
      const timer = setTimeout(() => {
        this.timers.delete(timer);
        response.destroy();
      }, MAX_SILENCE_MS);
      this.timers.add(timer);
      response.on('close', () => {
        clearTimeout(timer);
        this.timers.delete(timer);
      });
    } else if (answer.kind === 'none') response.writeHead(204).end();
    else if (answer.kind === 'status') response.writeHead(answer.status).end('server error');
    else response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(answer.description));
  }

  private answerPackage(response: ServerResponse): void {
    const bytes = this.packageBytes;
    const { withLength, pieces, spreadMs } = this.packageOptions;
    const headers: Record<string, string | number> = { 'Content-Type': 'application/octet-stream' };
    if (withLength) headers['Content-Length'] = bytes.length;
    response.writeHead(200, headers);
    if (!withLength) response.flushHeaders();
    const count = Math.max(1, pieces);
    const pieceSize = Math.ceil(bytes.length / count);
    const gap = Math.min(spreadMs, MAX_SPREAD_MS) / count;
    let sent = 0;
    const sendNext = () => {
      if (response.destroyed) return;
      const piece = bytes.subarray(sent * pieceSize, (sent + 1) * pieceSize);
      sent += 1;
      if (sent >= count) {
        response.end(piece);
        return;
      }
      response.write(piece);
      const timer = setTimeout(() => {
        this.timers.delete(timer);
        sendNext();
      }, gap);
      this.timers.add(timer);
    };
    sendNext();
  }
}
