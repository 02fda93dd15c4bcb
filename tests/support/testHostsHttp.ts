// nodeHttp with the test builds' host override: a request to a listed fixed
// outside host goes to the fake that stands in for it, path and query kept,
// as the native facility does with NILK_TEST_HOSTS.
// Use with vi.mock('<path>/platform/http', async () => (await import('<path>/tests/support/testHostsHttp')).testHostsHttp).
import { fetch as nodeFetch, type HttpInit } from './nodeHttp';

const hosts = new Map<string, string>();

/** Sends requests for `host` to `origin` ("http://127.0.0.1:port") until `clearTestHosts`. */
export function routeTestHost(host: string, origin: string): void {
  hosts.set(host, origin);
}

export function clearTestHosts(): void {
  hosts.clear();
}

export function fetch(input: string, init?: HttpInit): Promise<Response> {
  const url = new URL(input);
  const origin = hosts.get(url.hostname);
  return nodeFetch(origin ? `${origin}${url.pathname}${url.search}` : input, init);
}

export const testHostsHttp = { fetch };
