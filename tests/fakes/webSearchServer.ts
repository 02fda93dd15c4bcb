// Stand-ins for the two web search services and for the pages behind their
// results, on 127.0.0.1 (reach them through the test host override):
//
//   Brave Search  GET  /res/v1/web/search?q=…   X-Subscription-Token: <key>
//   Perplexity    POST /search {query, max_results}   Authorization: Bearer <key>
//   pages         GET  /page/article (HTML with navigation, script and style),
//                      /page/doc.pdf (a PDF), /page/missing (404), /page/slow
//                      (the head held back), /page/to-local (a redirect to
//                      /page/secret on this machine), /page/secret
//
// Answers come from a table of results per query (`setResults`); a query
// without an entry gets none. `failNext` queues error statuses for the next
// search requests of a service. A wrong key answers 401. Every request is
// logged with the time it arrived; held answers end after MAX_HOLD_MS.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import { readBody } from './loopback';

const MAX_HOLD_MS = 30_000;
const MAX_BODY_BYTES = 1024 * 1024;
const MAX_LOGGED = 1000;

export type SearchService = 'brave' | 'perplexity';

export interface FakeResult {
  title: string;
  /** Brave's description, Perplexity's snippet. */
  description: string;
  url: string;
}

export interface LoggedSearch {
  service: SearchService | 'page';
  path: string;
  /** The query parameters as sent, in order (Brave). */
  params: [string, string][];
  headers: IncomingMessage['headers'];
  /** The parsed JSON body (Perplexity). */
  body: unknown;
  atMs: number;
}

export interface WebSearchServer {
  /** "http://127.0.0.1:<port>". */
  readonly origin: string;
  readonly braveKey: string;
  readonly perplexityKey: string;
  setResults(query: string, results: FakeResult[]): void;
  failNext(service: SearchService, ...statuses: number[]): void;
  readonly requests: readonly LoggedSearch[];
  searches(service: SearchService): LoggedSearch[];
  reset(): void;
  close(): Promise<void>;
}

export const ARTICLE_HTML = `<!doctype html><html><head><title>기사</title><style>body{color:red}</style></head>
<body><header>사이트 머리말</header><nav>메뉴 하나 메뉴 둘</nav>
<main><h1>새 기능 출시</h1><p>베타   출시는
 다음 달이다.</p><script>document.write('스크립트 글')</script><noscript>끈 글</noscript></main>
<aside>광고</aside><footer>바닥글</footer></body></html>`;

function sendJson(response: ServerResponse, status: number, value: unknown): void {
  response.writeHead(status, { 'Content-Type': 'application/json' });
  response.end(JSON.stringify(value));
}

export async function startWebSearchServer(keys: { brave?: string; perplexity?: string } = {}): Promise<WebSearchServer> {
  const braveKey = keys.brave ?? 'brave-key';
  const perplexityKey = keys.perplexity ?? 'pplx-key';
  const results = new Map<string, FakeResult[]>();
  const failures: Record<SearchService, number[]> = { brave: [], perplexity: [] };
  const requests: LoggedSearch[] = [];
  const sockets = new Set<Socket>();
  const timers = new Set<NodeJS.Timeout>();

  const log = (entry: LoggedSearch) => {
    requests.push(entry);
    if (requests.length > MAX_LOGGED) requests.shift();
  };

  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    const entry: LoggedSearch = {
      service: 'page',
      path: url.pathname,
      params: [...url.searchParams],
      headers: request.headers,
      body: null,
      atMs: Date.now(),
    };
    try {
      if (url.pathname === '/res/v1/web/search' && request.method === 'GET') {
        entry.service = 'brave';
        log(entry);
        if (request.headers['x-subscription-token'] !== braveKey) return sendJson(response, 401, { error: 'unauthorized' });
        const status = failures.brave.shift();
        if (status !== undefined) return sendJson(response, status, { error: `status ${status}` });
        const found = results.get(url.searchParams.get('q') ?? '') ?? [];
        return sendJson(response, 200, {
          type: 'search',
          web: { results: found.map((r) => ({ title: r.title, description: r.description, url: r.url, extra_snippets: [] })) },
        });
      }
      if (url.pathname === '/search' && request.method === 'POST') {
        entry.service = 'perplexity';
        entry.body = JSON.parse(await readBody(request, MAX_BODY_BYTES));
        log(entry);
        if (request.headers.authorization !== `Bearer ${perplexityKey}`) return sendJson(response, 401, { error: 'unauthorized' });
        const status = failures.perplexity.shift();
        if (status !== undefined) return sendJson(response, status, { error: `status ${status}` });
        const { query, max_results } = entry.body as { query: string; max_results: number };
        const found = results.get(query) ?? [];
        // The service answers more than asked when it has them; the client cuts.
        return sendJson(response, 200, {
          results: found.map((r) => ({ title: r.title, snippet: r.description, url: r.url, date: null })),
          max_results,
        });
      }
      log(entry);
      switch (url.pathname) {
        case '/page/article':
          response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
          return response.end(ARTICLE_HTML);
        case '/page/long':
          response.writeHead(200, { 'Content-Type': 'text/html' });
          return response.end(`<p>${'가'.repeat(3000)}</p>`);
        case '/page/doc.pdf':
          response.writeHead(200, { 'Content-Type': 'application/pdf' });
          return response.end('%PDF-1.4\n%fake\n');
        case '/page/slow': {
          const timer = setTimeout(() => {
            timers.delete(timer);
            response.writeHead(200, { 'Content-Type': 'text/html' });
            response.end('<p>너무 늦음</p>');
          }, MAX_HOLD_MS);
          timers.add(timer);
          response.on('close', () => {
            clearTimeout(timer);
            timers.delete(timer);
          });
          return;
        }
        case '/page/to-local':
          response.writeHead(302, { Location: `http://127.0.0.1:${(server.address() as AddressInfo).port}/page/secret` });
          return response.end();
        case '/page/secret':
          response.writeHead(200, { 'Content-Type': 'text/html' });
          return response.end('<p>내부 서비스 비밀</p>');
        default:
          response.writeHead(404, { 'Content-Type': 'text/html' });
          return response.end('<p>없음</p>');
      }
    } catch (error) {
      if (!response.headersSent) sendJson(response, 400, { error: String(error) });
      else response.destroy();
    }
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

  return {
    origin,
    braveKey,
    perplexityKey,
    setResults: (query, list) => void results.set(query, list),
    failNext: (service, ...statuses) => void failures[service].push(...statuses),
    requests,
    searches: (service) => requests.filter((r) => r.service === service),
    reset() {
      results.clear();
      failures.brave.length = 0;
      failures.perplexity.length = 0;
      requests.length = 0;
    },
    close() {
      for (const timer of timers) clearTimeout(timer);
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
