// A fake of the user's server for feature requests on 127.0.0.1: POST
// /api/feedback records the JSON body and answers 201, or the status a test
// sets (429 when it refuses for frequency, any other to fail). Answers are
// immediate; bodies are capped so a runaway client cannot fill memory.
import { readBody, serveOnLoopback } from './loopback';

const MAX_BODY_BYTES = 1024 * 1024;

export interface ReceivedFeedback {
  contentType: string;
  body: unknown;
}

export interface FakeFeedbackServer {
  readonly url: string;
  received: ReceivedFeedback[];
  /** The status of the following answers; 201 at the start. */
  answerWith(status: number): void;
  close(): Promise<void>;
}

export async function startFeedbackServer(): Promise<FakeFeedbackServer> {
  const received: ReceivedFeedback[] = [];
  let status = 201;

  const server = await serveOnLoopback((request, response) => {
    if (request.method !== 'POST' || request.url !== '/api/feedback') {
      response.writeHead(404).end();
      return;
    }
    readBody(request, MAX_BODY_BYTES)
      .then((text): unknown => JSON.parse(text))
      .then(
        (body) => {
          received.push({ contentType: request.headers['content-type'] ?? '', body });
          response.writeHead(status, { 'Content-Type': 'application/json' });
          response.end(status < 300 ? '{"ok":true}' : '{"error":"refused"}');
        },
        () => response.writeHead(400).end(),
      );
  });

  return {
    url: server.origin,
    received,
    answerWith: (next) => {
      status = next;
    },
    close: server.close,
  };
}
