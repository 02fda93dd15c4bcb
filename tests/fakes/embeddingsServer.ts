// A stand-in for the OpenAI embeddings endpoint (POST /v1/embeddings) on
// 127.0.0.1. Each text's vector counts its lower-cased two-character pieces
// (blanks left out) hashed into the requested number of dimensions, so texts
// sharing more pieces have a higher cosine and the order of a search is
// predictable. It checks the key, records every request, and can be scripted
// to refuse a request or to answer a batch with the wrong vectors, and to
// answer after a delay, as a service across a network does.
import { createServer } from 'node:http';
import { readBody } from './loopback';

export interface EmbeddingsRequest {
  authorization: string;
  model: string;
  input: string[];
  dimensions: number;
}

/** What the next request gets instead of a faithful answer. */
export type EmbeddingsFault =
  | { kind: 'status'; status: number }
  /** One vector fewer than the batch has texts. */
  | { kind: 'shortAnswer' }
  /** As many vectors as texts, but two of them under the same index. */
  | { kind: 'repeatedIndex' };

export interface EmbeddingsServer {
  readonly port: number;
  /** The base address to put in place of the real host ("http://127.0.0.1:port"). */
  readonly origin: string;
  readonly requests: EmbeddingsRequest[];
  /** The most requests that were being answered at once. */
  readonly mostInFlight: number;
  /** Queues faults, one per coming request, before faithful answers resume. */
  fail(...faults: EmbeddingsFault[]): void;
  /** The fault for the first coming request whose texts pass `test` (before the queued ones). */
  failWhen(test: (input: readonly string[]) => boolean, fault: EmbeddingsFault): void;
  close(): Promise<void>;
}

const MAX_BODY_BYTES = 8 * 1024 * 1024;

export interface EmbeddingsServerOptions {
  key: string;
  /** Milliseconds before each answer (also a refusal): a number, or one per request from its texts. */
  latencyMs?: number | ((input: readonly string[]) => number);
  /** The most requests kept in `requests` (the oldest go first); 1000 when absent. */
  maxRecorded?: number;
}

/** The fake's vector of a text: hashed counts of its two-character pieces. */
export function fakeEmbedding(text: string, dimensions: number): number[] {
  const vector = new Array<number>(dimensions).fill(0);
  const squashed = text.toLowerCase().replace(/\s+/g, '');
  const pieces = squashed.length === 1 ? [squashed] : [];
  for (let at = 0; at + 2 <= squashed.length; at++) pieces.push(squashed.slice(at, at + 2));
  for (const piece of pieces) {
    let hash = 2166136261;
    for (let i = 0; i < piece.length; i++) hash = Math.imul(hash ^ piece.charCodeAt(i), 16777619) >>> 0;
    vector[hash % dimensions] += 1;
  }
  return vector;
}

export async function startEmbeddingsServer(options: EmbeddingsServerOptions): Promise<EmbeddingsServer> {
  const requests: EmbeddingsRequest[] = [];
  const faults: EmbeddingsFault[] = [];
  const faultsFor: { test: (input: readonly string[]) => boolean; fault: EmbeddingsFault }[] = [];
  const maxRecorded = options.maxRecorded ?? 1000;
  let inFlight = 0;
  let mostInFlight = 0;

  const server = createServer((request, response) => {
    let delay = 0;
    const answer = (status: number, body: unknown) => {
      const send = () => {
        inFlight--;
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(body));
      };
      if (delay > 0) setTimeout(send, delay);
      else send();
    };
    inFlight++;
    mostInFlight = Math.max(mostInFlight, inFlight);
    if (request.method !== 'POST' || request.url !== '/v1/embeddings') return answer(404, { error: 'not found' });
    readBody(request, MAX_BODY_BYTES).then(
      (text) => {
        const body = JSON.parse(text) as Omit<EmbeddingsRequest, 'authorization'>;
        const authorization = request.headers.authorization ?? '';
        requests.push({ authorization, model: body.model, input: body.input, dimensions: body.dimensions });
        if (requests.length > maxRecorded) requests.shift();
        const latency = options.latencyMs ?? 0;
        delay = typeof latency === 'number' ? latency : latency(Array.isArray(body.input) ? body.input : []);
        if (authorization !== `Bearer ${options.key}`) return answer(401, { error: { message: 'Incorrect API key' } });
        if (!Array.isArray(body.input) || !Number.isInteger(body.dimensions)) {
          return answer(400, { error: { message: 'bad request' } });
        }
        const aimed = faultsFor.findIndex((entry) => entry.test(body.input));
        const fault = aimed >= 0 ? faultsFor.splice(aimed, 1)[0].fault : faults.shift();
        if (fault?.kind === 'status') return answer(fault.status, { error: { message: 'scripted failure' } });
        let data = body.input.map((input, index) => ({
          object: 'embedding',
          index,
          embedding: fakeEmbedding(input, body.dimensions),
        }));
        if (fault?.kind === 'shortAnswer') data = data.slice(0, -1);
        if (fault?.kind === 'repeatedIndex' && data.length > 1) data[1] = { ...data[1], index: 0 };
        answer(200, { object: 'list', data, model: body.model, usage: { prompt_tokens: 0, total_tokens: 0 } });
      },
      () => answer(400, { error: { message: 'unreadable body' } }),
    );
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    requests,
    get mostInFlight() {
      return mostInFlight;
    },
    fail: (...more) => faults.push(...more),
    failWhen: (test, fault) => faultsFor.push({ test, fault }),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
