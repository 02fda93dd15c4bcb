// The native vault through the real program: answers as the page receives
// them, the watcher's event for a file written from outside, printing, and
// the restart that a change of the vault location brings.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import BetterSqlite3 from 'better-sqlite3';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { invokeInPage, launchApp, type RunningApp } from './harness';

let app: RunningApp;

beforeAll(async () => {
  app = await launchApp();
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

function windowNames(display: string): string {
  return execFileSync('xwininfo', ['-root', '-tree', '-display', display], { encoding: 'utf8' });
}

describe('vault commands', () => {
  test('a written file comes back as its meta, its text and its bytes', async () => {
    const root = await invokeInPage(app.page, 'vault_root');
    expect(root).toMatchObject({ ok: true, value: join(app.dataDir, 'vault') });

    const meta = await app.page.evaluate(async () => {
      const value = (await window.__NILK__!.invoke('vault_write', { rel: 'notes/한글.md', content: '# 제목\n' })) as object;
      return { keys: Object.keys(value), value };
    });
    expect(meta.keys).toEqual(['rel', 'mtime_ms', 'size']);
    expect(meta.value).toMatchObject({ rel: 'notes/한글.md', size: 9 });
    expect(readFileSync(join(app.dataDir, 'vault/notes/한글.md'), 'utf8')).toBe('# 제목\n');

    const bytes = await app.page.evaluate(async () => {
      const value = await window.__NILK__!.invoke('vault_read_bytes', { rel: 'notes/한글.md' });
      return { isArrayBuffer: value instanceof ArrayBuffer, bytes: [...new Uint8Array(value as ArrayBuffer)] };
    });
    expect(bytes.isArrayBuffer).toBe(true);
    expect(Buffer.from(bytes.bytes).toString('utf8')).toBe('# 제목\n');

    const missing = await invokeInPage(app.page, 'vault_read_bytes', { rel: 'notes/none.md' });
    expect(missing).toEqual({ ok: false, error: '파일이 없습니다: notes/none.md', errorType: 'string' });
    const refused = await invokeInPage(app.page, 'vault_read', { rel: '../escape.md' });
    expect(refused).toMatchObject({ ok: false, error: '잘못된 vault 경로입니다: ../escape.md' });
  });

  test('an attachment uploaded as raw bytes is stored once', async () => {
    const upload = () =>
      app.page.evaluate(async () => {
        try {
          const body = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
          return await window.__NILK__!.invoke('save_attachment', body, { 'rel-path': '2026-12/0123456789abcdef.png' });
        } catch (error) {
          return { error };
        }
      });
    expect(await upload()).toBe('2026-12/0123456789abcdef.png');
    expect([...readFileSync(join(app.dataDir, 'vault/attachments/2026-12/0123456789abcdef.png'))]).toEqual([
      0x89, 0x50, 0x4e, 0x47, 0, 255,
    ]);
    expect(await upload()).toEqual({ error: '동일한 이름의 첨부가 이미 존재합니다' });
  });
});

describe('vault watcher', () => {
  test('a file written from outside reaches a page listener as "vault-changed"', async () => {
    await app.page.evaluate(async () => {
      const seen: unknown[] = [];
      (window as unknown as { __vaultChanges: unknown[] }).__vaultChanges = seen;
      const id = window.__NILK__!.registerCallback((message) => seen.push(message.payload));
      await window.__NILK__!.invoke('plugin:event|listen', { event: 'vault-changed', handler: id });
    });
    mkdirSync(join(app.dataDir, 'vault/notes/outside'), { recursive: true });
    writeFileSync(join(app.dataDir, 'vault/notes/outside/edit.md'), 'from another tool');
    writeFileSync(join(app.dataDir, 'vault/notes/outside/edit.md.part'), 'temporary');

    const changes = await app.page.waitForFunction(
      () => {
        const seen = (window as unknown as { __vaultChanges: string[][] }).__vaultChanges;
        return seen.some((batch) => batch.includes('notes/outside/edit.md')) && seen;
      },
      { timeout: 15_000 },
    );
    const batches = (await changes.jsonValue()) as string[][];
    const batch = batches.find((paths) => paths.includes('notes/outside/edit.md'))!;
    expect(batch).toEqual([...batch].sort());
    expect(batch.some((path) => path.endsWith('.part'))).toBe(false);
  });
});

describe('printing', () => {
  const printDialogs = () => windowNames(app.display).match(/"인쇄"/g)?.length ?? 0;

  test("the page's window.print() opens the print dialog", async () => {
    await app.page.evaluate(() => setTimeout(() => window.print()));
    await expect.poll(printDialogs, { timeout: 15_000 }).toBe(1);
  });

  test('print_webview answers at once and opens no second dialog', async () => {
    expect(await invokeInPage(app.page, 'print_webview')).toMatchObject({ ok: true, value: null });
    for (let i = 0; i < 10; i++) {
      await new Promise((wait) => setTimeout(wait, 100));
      expect(printDialogs()).toBe(1);
    }
  });
});

describe('vault location', () => {
  test('a switch restarts the program on the new root with the reset marker', async () => {
    const target = join(app.home, 'switched vault');
    const refused = await invokeInPage(app.page, 'vault_change_location', { path: target, mode: 'copy' });
    expect(refused).toMatchObject({ ok: false, error: '잘못된 모드: copy' });
    // A row of the old vault, which only the reset that the marker asks for removes.
    const database = () => new BetterSqlite3(join(app.dataDir, 'corvik-note.db'));
    const before = database();
    before.prepare("INSERT INTO projects (uid, name) VALUES ('0123456789abcdef', 'old vault')").run();
    before.close();

    // On success the call never settles: the program restarts instead.
    void app.page
      .evaluate((path) => window.__NILK__!.invoke('vault_change_location', { path, mode: 'switch' }), target)
      .catch(() => undefined);
    const restarted = await app.afterRestart();
    app = restarted;

    expect(JSON.parse(readFileSync(join(app.dataDir, 'vault.json'), 'utf8'))).toEqual({ path: target });
    expect(await invokeInPage(app.page, 'vault_root')).toMatchObject({ ok: true, value: target });
    expect(existsSync(join(target, '.corviknote/cards'))).toBe(true);
    // The new start found the marker: it emptied the tables and then removed the marker.
    await vi.waitFor(
      async () => {
        const after = database();
        const folders = (after.prepare('SELECT count(*) AS n FROM projects').get() as { n: number }).n;
        after.close();
        expect(folders).toBe(0);
        expect(await invokeInPage(app.page, 'vault_reset_pending')).toMatchObject({ ok: true, value: false });
      },
      { timeout: 30_000, interval: 100 },
    );
    expect(existsSync(join(app.dataDir, 'vault-reset.flag'))).toBe(false);
    // The first screen read its folders after the reset: the old vault's row was never drawn.
    await app.page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
    expect(await app.page.$$eval('.task-project-name', (names) => names.map((name) => name.textContent))).toEqual([]);
    expect(await invokeInPage(app.page, 'vault_clear_reset_flag')).toMatchObject({ ok: true, value: null });
  });
});
