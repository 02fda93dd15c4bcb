// The page's end of the bridge, run against a fake web channel: how calls and
// byte bodies are encoded, and how answers and events come back.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';

type Answer = { ok: boolean; value?: unknown; bytes?: string; json?: string; error?: string };
type Sent = { id: number; command: string; args: unknown; body: string | null; headers: unknown };

function signal<A extends unknown[]>() {
  const handlers: ((...args: A) => void)[] = [];
  return { connect: (h: (...args: A) => void) => handlers.push(h), fire: (...args: A) => handlers.forEach((h) => h(...args)) };
}

/** Loads bridge.js into a fake window whose native side answers with `native`. */
function loadBridge(native: (sent: Sent) => Answer) {
  const answered = signal<[number, Answer]>();
  const eventSent = signal<[number[], string, { payload?: unknown }]>();
  const sent: Sent[] = [];
  const bridge = {
    answered,
    eventSent,
    invoke(id: number, command: string, args: unknown, body: string | null, headers: unknown) {
      const call = { id, command, args, body, headers };
      sent.push(call);
      queueMicrotask(() => answered.fire(id, native(call)));
    },
  };
  class QWebChannel {
    constructor(_transport: unknown, ready: (channel: { objects: { bridge: typeof bridge } }) => void) {
      queueMicrotask(() => ready({ objects: { bridge } }));
    }
  }
  const window: Record<string, unknown> = {};
  const source = readFileSync(new URL('./bridge.js', import.meta.url), 'utf8');
  new Function('window', 'QWebChannel', 'qt', source)(window, QWebChannel, { webChannelTransport: {} });
  const api = window.__NILK__ as {
    invoke(command: string, payload?: unknown, headers?: Record<string, string>): Promise<unknown>;
    registerCallback(cb: (message: unknown) => void): number;
    unregisterCallback(id: number): void;
  };
  return { api, sent, eventSent };
}

describe('bridge script', () => {
  test('named arguments travel as an object, byte payloads as base64 with headers', async () => {
    const { api, sent } = loadBridge(() => ({ ok: true, value: null }));
    await api.invoke('vault_read', { rel: 'notes/a.md' });
    await api.invoke('save_attachment', new Uint8Array([0, 1, 255]), { 'rel-path': '2026-12/a.png' });
    await api.invoke('save_attachment', new Uint8Array([8, 7]).buffer);
    expect(sent[0]).toMatchObject({ command: 'vault_read', args: { rel: 'notes/a.md' }, body: null, headers: {} });
    expect(sent[1]).toMatchObject({ args: {}, body: 'AAH/', headers: { 'rel-path': '2026-12/a.png' } });
    expect(sent[2].body).toBe(Buffer.from([8, 7]).toString('base64'));
  });

  test('a view into a larger buffer sends only its own bytes', async () => {
    const { api, sent } = loadBridge(() => ({ ok: true, value: null }));
    const whole = new Uint8Array([1, 2, 3, 4, 5]);
    await api.invoke('save_attachment', whole.subarray(1, 3));
    expect(Buffer.from(sent[0].body!, 'base64')).toEqual(Buffer.from([2, 3]));
  });

  test('answers arrive as JSON values, ArrayBuffers or rejected message texts', async () => {
    const { api } = loadBridge(({ command }) => {
      if (command === 'vault_read_bytes') return { ok: true, bytes: Buffer.from([0, 200, 7]).toString('base64') };
      if (command === 'vault_delete') return { ok: false, error: '파일이 없습니다: a.md' };
      return { ok: true, value: { rel: 'a.md', mtime_ms: 5 } };
    });
    const bytes = await api.invoke('vault_read_bytes', { rel: 'a.png' });
    expect(bytes).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(bytes as ArrayBuffer)]).toEqual([0, 200, 7]);
    await expect(api.invoke('vault_delete', { rel: 'a.md' })).rejects.toBe('파일이 없습니다: a.md');
    await expect(api.invoke('vault_write', {})).resolves.toEqual({ rel: 'a.md', mtime_ms: 5 });
  });

  test('a JSON text answer keeps the key order the native side wrote', async () => {
    const { api } = loadBridge(() => ({ ok: true, json: '{"rel":"notes/a.md","mtime_ms":1700000000123,"size":0}' }));
    const meta = await api.invoke('vault_write', { rel: 'notes/a.md', content: '' });
    expect(Object.keys(meta as object)).toEqual(['rel', 'mtime_ms', 'size']);
    expect(meta).toEqual({ rel: 'notes/a.md', mtime_ms: 1700000000123, size: 0 });
  });

  test('a large byte body survives the round trip', async () => {
    const { api } = loadBridge(({ body }) => ({ ok: true, bytes: body! }));
    const data = new Uint8Array(300_000).map((_, i) => (i * 31) % 256);
    const echoed = new Uint8Array((await api.invoke('echo', data)) as ArrayBuffer);
    // Compared as buffers: an element-wise toEqual of 300,000 bytes takes seconds.
    expect(echoed.length).toBe(data.length);
    expect(Buffer.compare(echoed, data)).toBe(0);
  });

  test('events reach the registered callbacks they name', async () => {
    const { api, eventSent } = loadBridge(() => ({ ok: true, value: null }));
    await api.invoke('warm-up');
    const seen: unknown[] = [];
    const a = api.registerCallback((m) => seen.push(['a', m]));
    const b = api.registerCallback((m) => seen.push(['b', m]));
    eventSent.fire([a], 'vault-changed', { payload: ['notes/a.md'] });
    api.unregisterCallback(a);
    eventSent.fire([a, b], 'data-changed', {});
    expect(seen).toEqual([
      ['a', { event: 'vault-changed', id: a, payload: ['notes/a.md'] }],
      ['b', { event: 'data-changed', id: b, payload: null }],
    ]);
  });
});
