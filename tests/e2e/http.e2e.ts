// The page's fetch and secret protection in the real program: requests go
// through the shell's HTTP facility to a fake server on 127.0.0.1, secrets
// through the shell's key; hostile servers: credentials over redirects, names
// that resolve to this machine (the test build's host table), silent servers
// and oversized bodies; requests still waiting do not hold a quit. (Connect
// timeouts are covered by the native tests, which can hold a listener that
// never accepts.)
import { statSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startHttpTestServer, type HttpTestServer } from '../fakes/httpTestServer';
import { launchApp, type RunningApp } from './harness';
import { loadPageModule } from './pageModule';

type HttpModule = typeof import('../../page/platform/http');
type SecretsModule = typeof import('../../page/platform/secrets');
interface Outcome {
  ok: boolean;
  value?: unknown;
  name?: string;
  message?: string;
}
declare global {
  interface Window {
    nilkHttp: HttpModule;
    nilkSecrets: SecretsModule;
    settle(work: Promise<unknown>): Promise<Outcome>;
    held?: { controller: AbortController; reader: ReadableStreamDefaultReader<Uint8Array>; pending?: Promise<unknown> };
  }
}

let app: RunningApp;
let server: HttpTestServer;
let second: HttpTestServer;

beforeAll(async () => {
  server = await startHttpTestServer();
  second = await startHttpTestServer();
  // "pages.test" stands in for a public server; the other names resolve to this machine and a private network.
  app = await launchApp({
    env: { NILK_TEST_HOSTS: `pages.test=${server.url('')};loop.test=127.0.0.1;lan.test=::ffff:10.1.2.3` },
  });
  await loadPageModule(app.page, 'page/platform/http.ts', 'nilkHttp');
  await loadPageModule(app.page, 'page/platform/secrets.ts', 'nilkSecrets');
  // The outcome of a promise in the page, with an error's name and message.
  await app.page.evaluate(`window.settle = async (work) => {
    try { return { ok: true, value: await work }; }
    catch (error) { return { ok: false, name: error?.name, message: error?.message ?? String(error) }; }
  }`);
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
  await server?.close();
  await second?.close();
});


describe('fetch through the shell', () => {
  test('an event stream delivers each event as it arrives', async () => {
    const first = await app.page.evaluate(async (url) => {
      const response = await window.nilkHttp.fetch(url, { connectTimeout: 5000 });
      const reader = response.body!.getReader();
      window.held = { controller: new AbortController(), reader };
      const { value } = await reader.read();
      return { status: response.status, type: response.headers.get('content-type'), text: new TextDecoder().decode(value) };
    }, server.url('/events'));
    // The server is still holding its answer open.
    expect(first).toEqual({ status: 200, type: 'text/event-stream', text: 'data: {"seq":1}\n\n' });

    server.releaseEvents();
    const rest = await app.page.evaluate(async () => {
      const reader = window.held!.reader;
      let text = '';
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return text;
        text += new TextDecoder().decode(value);
      }
    });
    expect(rest).toBe('data: {"seq":2}\n\n');
  });

  test('the head is read case-insensitively and JSON bodies parse', async () => {
    const answer = await app.page.evaluate(async (url) => {
      const response = await window.nilkHttp.fetch(url);
      return {
        ok: response.ok,
        status: response.status,
        url: response.url,
        type: response.headers.get('CONTENT-TYPE'),
        body: await response.json(),
        usedAfter: response.bodyUsed,
      };
    }, server.url('/json'));
    expect(answer).toEqual({
      ok: true,
      status: 200,
      url: server.url('/json'),
      type: 'application/json; charset=utf-8',
      body: { ok: true, text: '공휴일' },
      usedAfter: true,
    });
  });

  test('byte and text bodies make the round trip unchanged', async () => {
    const answer = await app.page.evaluate(async (url) => {
      const bytes = new Uint8Array(256 * 1024).map((_, i) => (i * 31) % 256);
      const response = await window.nilkHttp.fetch(url, {
        method: 'put',
        headers: { 'X-Custom': 'yes', 'Content-Type': 'application/octet-stream' },
        body: bytes,
      });
      const echoed = new Uint8Array(await response.arrayBuffer());
      const text = await window.nilkHttp.fetch(url, { method: 'POST', body: '한글 본문' });
      return {
        same: echoed.length === bytes.length && echoed.every((b, i) => b === bytes[i]),
        method: response.headers.get('x-echo-method'),
        custom: response.headers.get('X-ECHO-CUSTOM'),
        mixed: response.headers.get('x-mixed-case-header'),
        text: await text.text(),
        textType: text.headers.get('content-type'),
      };
    }, server.url('/echo'));
    expect(answer).toEqual({
      same: true,
      method: 'PUT',
      custom: 'yes',
      mixed: 'Yes',
      text: '한글 본문',
      textType: 'text/plain;charset=UTF-8',
    });
  });

  test('an error status is an answer with a body', async () => {
    const answer = await app.page.evaluate(async (url) => {
      const response = await window.nilkHttp.fetch(url);
      return { ok: response.ok, status: response.status, statusText: response.statusText, text: await response.text() };
    }, server.url('/missing'));
    expect(answer).toEqual({ ok: false, status: 404, statusText: 'Not Here', text: 'nothing here' });
  });

  test('aborting before the head rejects with AbortError and closes the connection', async () => {
    const closedBefore = server.closedConnections();
    await app.page.evaluate((url) => {
      const controller = new AbortController();
      const pending = window.nilkHttp.fetch(url, { signal: controller.signal });
      window.held = { controller, reader: undefined as never, pending: pending.catch((error) => error) };
    }, server.url('/silent'));
    await expect.poll(() => server.hits('/silent'), { timeout: 10_000 }).toBe(1);

    const error = await app.page.evaluate(async () => {
      window.held!.controller.abort();
      const error = (await window.held!.pending) as Error;
      return { name: error.name };
    });
    expect(error).toEqual({ name: 'AbortError' });
    await expect.poll(() => server.closedConnections(), { timeout: 10_000 }).toBeGreaterThan(closedBefore);
  });

  test('aborting while the body is read rejects the read with AbortError', async () => {
    const closedBefore = server.closedConnections();
    const first = await app.page.evaluate(async (url) => {
      const controller = new AbortController();
      const response = await window.nilkHttp.fetch(url, { signal: controller.signal });
      const reader = response.body!.getReader();
      window.held = { controller, reader };
      return new TextDecoder().decode((await reader.read()).value);
    }, server.url('/drip'));
    expect(first).toBe('part-1');

    const outcome = await app.page.evaluate(async () => {
      const next = window.settle(window.held!.reader.read());
      window.held!.controller.abort();
      return next;
    });
    expect(outcome).toMatchObject({ ok: false, name: 'AbortError' });
    await expect.poll(() => server.closedConnections(), { timeout: 10_000 }).toBeGreaterThan(closedBefore);
  });

  test('an already aborted signal rejects without a request', async () => {
    const outcome = await app.page.evaluate(async (url) => {
      try {
        await window.nilkHttp.fetch(url, { signal: AbortSignal.abort() });
        return 'resolved';
      } catch (error) {
        return (error as Error).name;
      }
    }, server.url('/json?unused'));
    expect(outcome).toBe('AbortError');
    expect(server.hits('/json')).toBe(1);
  });

  test('addresses outside the scope fail with the facility message, also after a redirect', async () => {
    const outcomes = await app.page.evaluate(
      async (urls) => Promise.all(urls.map((url) => window.settle(window.nilkHttp.fetch(url).then((r) => r.status)))),
      [
        `http://127.0.0.1@localhost:${server.port}/secret`,
        'http://localhost.example.test/',
        'http://192.168.0.10/',
        server.url('/redirect-out'),
      ],
    );
    for (const outcome of outcomes) {
      expect(outcome).toMatchObject({ ok: false, name: 'Error' });
      expect(outcome.message).toMatch(/^url not allowed on the configured scope: /);
    }
    expect(server.hits('/redirect-out')).toBe(1);
    expect(server.hits('/secret')).toBe(0);
  });

  test('a refused connection fails with the facility message', async () => {
    const closedPort = await (async () => {
      const probe = await startHttpTestServer();
      const port = probe.port;
      await probe.close();
      return port;
    })();
    const outcome = await app.page.evaluate(
      async (url) => window.settle(window.nilkHttp.fetch(url)),
      `http://127.0.0.1:${closedPort}/`,
    );
    expect(outcome).toMatchObject({ ok: false, name: 'Error' });
    // The system's own words after it, in Korean as Qt's translations give them.
    expect(outcome.message).toBe(`error sending request for url (http://127.0.0.1:${closedPort}/): 연결이 거부됨`);
  });
});

describe('hostile servers', () => {
  const keyed: Record<string, string> = {
    Authorization: 'Bearer sk-utility-key',
    'Proxy-Authorization': 'Basic cHJveHk6a2V5',
    Cookie: 'session=s3cret',
    'x-api-key': 'anthropic-key',
    'X-Subscription-Token': 'brave-key',
    'X-Marked-Key': 'marked-key',
    'X-Trace': 'trace-1',
  };

  test.each([
    [307, 'another origin', false],
    [302, 'another origin', false],
    [307, 'the same origin', true],
    [302, 'the same origin', true],
  ])('over a %i to %s, credential headers arrive only at their own origin', async (status, _where, sameOrigin) => {
    const receiver = sameOrigin ? server : second;
    const target = receiver.url('/log');
    const text = await app.page.evaluate(
      async (url, headers) => (await window.nilkHttp.fetch(url, { headers, credentialHeaders: ['X-Marked-Key'] })).text(),
      server.url(`/redirect?status=${status}&to=${encodeURIComponent(target)}`),
      keyed,
    );
    expect(text).toBe('logged');
    const logged = receiver.lastLogged()!;
    for (const [name, value] of Object.entries(keyed)) {
      const kept = sameOrigin || name === 'X-Trace';
      expect(logged[name.toLowerCase()], name).toBe(kept ? value : undefined);
    }
  });

  test('publicOnly refuses names that resolve to this machine or a private network, also behind a redirect', async () => {
    const logsBefore = server.hits('/log');
    const outcomes = await app.page.evaluate(
      async (urls) => Promise.all(urls.map((url) => window.settle(window.nilkHttp.fetch(url, { publicOnly: true }).then((r) => r.status)))),
      ['https://loop.test/log', 'https://lan.test/log', `https://pages.test/redirect?status=302&to=${encodeURIComponent('https://loop.test/log')}`],
    );
    expect(outcomes.map((outcome) => outcome.message)).toEqual([
      'url not allowed: not a public address: https://loop.test/log',
      'url not allowed: not a public address: https://lan.test/log',
      'url not allowed: not a public address: https://loop.test/log',
    ]);
    expect(server.hits('/log')).toBe(logsBefore);

    // The stand-in for a public server is reached, by the name it was asked under.
    const page = await app.page.evaluate(async () => {
      const response = await window.nilkHttp.fetch('https://pages.test/json', { publicOnly: true });
      return { url: response.url, body: await response.json() };
    });
    expect(page).toEqual({ url: 'https://pages.test/json', body: { ok: true, text: '공휴일' } });
  });

  test('an idle limit ends a server that stays silent and a body that stops halfway', async () => {
    const silent = server.url('/silent');
    const drip = server.url('/drip');
    const outcome = await app.page.evaluate(
      async (url) => window.settle(window.nilkHttp.fetch(url, { idleTimeout: 500 })),
      silent,
    );
    expect(outcome).toMatchObject({ ok: false, name: 'Error', message: `error sending request for url (${silent}): nothing received for 500 ms` });

    const halfway = await app.page.evaluate(async (url) => {
      const reader = (await window.nilkHttp.fetch(url, { idleTimeout: 500 })).body!.getReader();
      const first = new TextDecoder().decode((await reader.read()).value);
      return { first, rest: await window.settle(reader.read()) };
    }, drip);
    expect(halfway.first).toBe('part-1');
    expect(halfway.rest).toMatchObject({ ok: false, message: `error sending request for url (${drip}): nothing received for 500 ms` });
  });

  test('a body read whole stops at its cap with a clear error, announced or not', async () => {
    const unannounced = server.url('/sized?bytes=5000');
    const announced = server.url('/echo');
    const outcomes = await app.page.evaluate(
      async (urls) => {
        const [large, echo, fits] = urls;
        const capped = { maxBodyBytes: 1000 };
        return [
          await window.settle(window.nilkHttp.fetch(large, capped).then((r) => r.text())),
          await window.settle(window.nilkHttp.fetch(echo, { ...capped, method: 'POST', body: 'x'.repeat(2000) }).then((r) => r.text())),
          await window.settle(window.nilkHttp.fetch(fits, capped).then((r) => r.text().then((t) => t.length))),
        ];
      },
      [unannounced, announced, server.url('/sized?bytes=1000')],
    );
    expect(outcomes[0]).toMatchObject({ ok: false, message: `response body from ${unannounced} is larger than 1000 bytes` });
    expect(outcomes[1]).toMatchObject({ ok: false, message: `response body from ${announced} is larger than 1000 bytes` });
    expect(outcomes[2]).toEqual({ ok: true, value: 1000 });
  });
});

describe('secret protection', () => {
  test('a secret is sealed with the user key and opens again', async () => {
    const plain = 'sk-e2e-0123456789abcdef';
    const answer = await app.page.evaluate(async (value) => {
      const stored = await window.nilkSecrets.protectSecret(value);
      return { stored, opened: await window.nilkSecrets.unprotectSecret(stored) };
    }, plain);
    expect(answer.stored.startsWith('nilk-secret:v1:')).toBe(true);
    expect(answer.stored).not.toContain(plain);
    expect(answer.opened).toBe(plain);

    const keyPath = join(app.dataDir, 'secret.key');
    expect(statSync(keyPath).mode & 0o777).toBe(0o600);
    const key = readFileSync(keyPath);
    expect(key.length).toBe(32);
    for (const form of [key.toString('base64'), key.toString('hex')]) {
      expect(app.output()).not.toContain(form);
      expect(answer.stored).not.toContain(form);
    }
  });

  test('a legacy plain value reads back and a damaged one is refused', async () => {
    const answer = await app.page.evaluate(async () => {
      const stored = await window.nilkSecrets.protectSecret('sk-damage');
      const damaged = stored.slice(0, -6) + (stored.endsWith('AAAAAA') ? 'BBBBBB' : 'AAAAAA');
      let refusal: unknown = null;
      try {
        await window.nilkSecrets.unprotectSecret(damaged);
      } catch (error) {
        refusal = error;
      }
      return { legacy: await window.nilkSecrets.unprotectSecret('sk-legacy-plain'), refusal };
    });
    expect(answer.legacy).toBe('sk-legacy-plain');
    expect(answer.refusal).toEqual(expect.stringContaining('풀 수 없습니다'));
  });
});

describe('page reload', () => {
  // Last in this file: the reload takes the loaded modules away.
  test('requests of the old page are cancelled when the page loads again', async () => {
    const closedBefore = server.closedConnections();
    const hitsBefore = server.hits('/silent');
    await app.page.evaluate((url) => {
      window.nilkHttp.fetch(url).catch(() => undefined);
    }, server.url('/silent'));
    await expect.poll(() => server.hits('/silent'), { timeout: 10_000 }).toBe(hitsBefore + 1);
    await app.page.reload();
    await expect.poll(() => server.closedConnections(), { timeout: 10_000 }).toBeGreaterThan(closedBefore);
  });

  // Last: it ends the program.
  test('requests still waiting for a head or a body do not hold the program when it quits', async () => {
    await loadPageModule(app.page, 'page/platform/http.ts', 'nilkHttp');
    const silentHits = server.hits('/silent');
    const dripHits = server.hits('/drip');
    await app.page.evaluate(
      async (silent, drip) => {
        window.nilkHttp.fetch(silent).catch(() => undefined);
        const reader = (await window.nilkHttp.fetch(drip)).body!.getReader();
        await reader.read();
        reader.read().catch(() => undefined);
      },
      server.url('/silent'),
      server.url('/drip'),
    );
    await expect.poll(() => server.hits('/silent'), { timeout: 10_000 }).toBe(silentHits + 1);
    expect(server.hits('/drip')).toBe(dripHits + 1);
    // SIGTERM; the harness kills the program 5 s later, which would show as no exit code.
    await app.stop();
    expect(await app.exited).toBe(0);
  });
});
