// The page's HTTP facility (page/platform/http.ts) for Node tests: the same
// fetch-like call answered by Node's own fetch, which honours `signal` and
// streams the body. The connect and idle time-outs each caller asks for are
// recorded, not applied.
// Use with vi.mock('<path>/platform/http', () => nodeHttp).
// Like the test build's facility, it sends a request for a host listed in
// NILK_TEST_HOSTS ("host=http://127.0.0.1:port;...") to that address instead;
// entries that list addresses ("host=127.0.0.1") answer the facility's own name
// lookups, which Node's fetch does not make, and are passed over.
export interface HttpInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string | Uint8Array | ArrayBuffer;
  signal?: AbortSignal;
  connectTimeout?: number;
  idleTimeout?: number;
  publicOnly?: boolean;
  credentialHeaders?: string[];
  maxBodyBytes?: number;
}

export interface RecordedCall {
  url: string;
  method: string;
  connectTimeout: number | undefined;
  idleTimeout: number | undefined;
  /** Set only by requests that asked for public hosts only. */
  publicOnly?: true;
}

export const httpCalls: RecordedCall[] = [];

function redirectTestHost(input: string): string {
  const url = new URL(input);
  for (const entry of (process.env.NILK_TEST_HOSTS ?? '').split(';')) {
    const [host, target] = entry.split('=');
    if (!target?.includes('://') || host.trim().toLowerCase() !== url.hostname) continue;
    const to = new URL(target.trim());
    url.protocol = to.protocol;
    url.hostname = to.hostname;
    url.port = to.port;
    return url.toString();
  }
  return input;
}

export async function fetch(input: string, init: HttpInit = {}): Promise<Response> {
  const { connectTimeout, idleTimeout, publicOnly, credentialHeaders: _, maxBodyBytes: __, ...request } = init;
  httpCalls.push({ url: input, method: init.method ?? 'GET', connectTimeout, idleTimeout, ...(publicOnly ? { publicOnly } : {}) });
  if (httpCalls.length > 10_000) httpCalls.shift();
  return globalThis.fetch(redirectTestHost(input), request as RequestInit);
}

export const nodeHttp = { fetch };
