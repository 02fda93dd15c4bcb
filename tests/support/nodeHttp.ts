// The page's HTTP facility (page/platform/http.ts) for Node tests: the same
// fetch-like call answered by Node's own fetch, which honours `signal` and
// streams the body. The connect time-out each caller asks for is recorded.
// Use with vi.mock('<path>/platform/http', () => nodeHttp).
export interface HttpInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string | Uint8Array | ArrayBuffer;
  signal?: AbortSignal;
  connectTimeout?: number;
}

export interface RecordedCall {
  url: string;
  method: string;
  connectTimeout: number | undefined;
}

export const httpCalls: RecordedCall[] = [];

export async function fetch(input: string, init: HttpInit = {}): Promise<Response> {
  const { connectTimeout, ...request } = init;
  httpCalls.push({ url: input, method: init.method ?? 'GET', connectTimeout });
  if (httpCalls.length > 10_000) httpCalls.shift();
  return globalThis.fetch(input, request as RequestInit);
}

export const nodeHttp = { fetch };
