// A plain HTTP server on 127.0.0.1 for tests of the page's fetch: an event
// stream that the test releases step by step, an echo, a silent and a dripping
// route, a redirect out of the facility's scope, a redirect to any address the
// test names, a route that logs the headers it receives, a body of any size in
// pieces, and an error status. It counts hits and closed connections so that
// tests can see cancellations.
// Held answers end by themselves after HOLD_LIMIT_MS, whatever the test does.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { Socket } from 'node:net';

const HOLD_LIMIT_MS = 30_000;

export interface HttpTestServer {
  readonly port: number;
  url(path: string): string;
  /** How many requests reached `path`. */
  hits(path: string): number;
  /** How many client connections have closed so far. */
  closedConnections(): number;
  /** The headers of the last request to "/log" (names in lower case). */
  lastLogged(): Record<string, string | string[] | undefined> | undefined;
  /** Lets the event stream send its second event and end. */
  releaseEvents(): void;
  close(): Promise<void>;
}

export async function startHttpTestServer(): Promise<HttpTestServer> {
  const hits = new Map<string, number>();
  const sockets = new Set<Socket>();
  const timers = new Set<NodeJS.Timeout>();
  let closed = 0;
  let release: (() => void) | undefined;
  let logged: Record<string, string | string[] | undefined> | undefined;

  const hold = (response: ServerResponse, finish: () => void) => {
    const timer = setTimeout(finish, HOLD_LIMIT_MS);
    timers.add(timer);
    response.on('close', () => {
      clearTimeout(timer);
      timers.delete(timer);
    });
    return () => {
      clearTimeout(timer);
      timers.delete(timer);
      finish();
    };
  };

  const readBody = async (request: IncomingMessage) => {
    const chunks: Buffer[] = [];
    for await (const chunk of request) chunks.push(chunk as Buffer);
    return Buffer.concat(chunks);
  };

  const routes: Record<string, (request: IncomingMessage, response: ServerResponse) => void | Promise<void>> = {
    '/events': (_request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      response.write('data: {"seq":1}\n\n');
      release = hold(response, () => {
        response.write('data: {"seq":2}\n\n');
        response.end();
      });
    },
    '/echo': async (request, response) => {
      const body = await readBody(request);
      response.writeHead(200, {
        'Content-Type': request.headers['content-type'] ?? 'application/octet-stream',
        'X-Echo-Method': request.method ?? '',
        'X-Echo-Custom': request.headers['x-custom'] ?? '',
        'X-Mixed-Case-Header': 'Yes',
      });
      response.end(body);
    },
    '/json': (_request, response) => {
      response.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
      response.end(JSON.stringify({ ok: true, text: '공휴일' }));
    },
    '/missing': (_request, response) => {
      response.writeHead(404, 'Not Here', { 'Content-Type': 'text/plain' });
      response.end('nothing here');
    },
    '/silent': (_request, response) => {
      hold(response, () => response.end());
    },
    '/drip': (_request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/plain' });
      response.write('part-1');
      hold(response, () => response.end());
    },
    '/redirect-out': (_request, response) => {
      response.writeHead(302, { Location: `http://127.0.0.1@localhost:${port}/secret` });
      response.end();
    },
    '/secret': (_request, response) => {
      response.end('leaked');
    },
    // "?status=302&to=<address>"
    '/redirect': (request, response) => {
      const query = new URL(request.url ?? '/', 'http://127.0.0.1').searchParams;
      response.writeHead(Number(query.get('status') ?? 302), { Location: query.get('to') ?? '/' });
      response.end();
    },
    '/log': (request, response) => {
      logged = { ...request.headers };
      response.end('logged');
    },
    // "?bytes=N": N bytes in pieces of at most 1000, without a length.
    '/sized': (request, response) => {
      const bytes = Math.min(Number(new URL(request.url ?? '/', 'http://127.0.0.1').searchParams.get('bytes') ?? 0), 1 << 24);
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      for (let at = 0; at < bytes; at += 1000) response.write(Buffer.alloc(Math.min(1000, bytes - at), 0x61));
      response.end();
    },
  };

  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    hits.set(path, (hits.get(path) ?? 0) + 1);
    const route = routes[path];
    if (!route) {
      response.writeHead(404).end();
      return;
    }
    Promise.resolve(route(request, response)).catch(() => response.destroy());
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => {
      sockets.delete(socket);
      closed += 1;
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;

  return {
    port,
    url: (path) => `http://127.0.0.1:${port}${path}`,
    hits: (path) => hits.get(path) ?? 0,
    closedConnections: () => closed,
    lastLogged: () => logged,
    releaseEvents: () => release?.(),
    close: () =>
      new Promise<void>((resolve) => {
        for (const timer of timers) clearTimeout(timer);
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
