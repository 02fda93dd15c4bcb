// The program starts, shows its window on the embedded page under the release
// policy, answers the bridge, and keeps external links out of its web view.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { invokeInPage, launchApp, type RunningApp } from './harness';

let app: RunningApp;

beforeAll(async () => {
  app = await launchApp();
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

describe('start-up', () => {
  test('the window "Nilk" opens at 1440x900 on the page', async () => {
    const tree = execFileSync('xwininfo', ['-root', '-tree', '-display', app.display], { encoding: 'utf8' });
    expect(tree).toMatch(/"Nilk": \(.*\)\s+1440x900\+/);
    expect(await app.page.title()).toBe('Nilk');
    expect(app.page.url()).toBe('app://localhost/index.html');
    await app.page.waitForSelector('#root > *');
  });

  test('the release policy is in force', async () => {
    const result = await app.page.evaluate(async () => {
      const violations: string[] = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.body.appendChild(script);
      let fetched = true;
      try {
        await fetch('https://example.test/');
      } catch {
        fetched = false;
      }
      await new Promise((r) => setTimeout(r, 100));
      const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content');
      return { inlineRan: (window as unknown as { __inlineRan?: boolean }).__inlineRan === true, fetched, violations, policy };
    });
    expect(result.inlineRan).toBe(false);
    expect(result.fetched).toBe(false);
    expect(result.violations).toEqual(expect.arrayContaining(['script-src-elem', 'connect-src']));
    expect(result.policy).toContain("script-src 'self'");
    expect(result.policy).not.toContain('1420');
  });
});

describe('bridge', () => {
  test('an unknown command rejects with its name as a plain string', async () => {
    const answer = await invokeInPage(app.page, 'Vault_read', { rel: 'a' });
    expect(answer).toEqual({ ok: false, error: 'Command Vault_read not found', errorType: 'string' });
  });

  test('plugin commands pass the permission gate', async () => {
    expect(await invokeInPage(app.page, 'plugin:app|name')).toMatchObject({ ok: true, value: 'Nilk Note' });
    expect(await invokeInPage(app.page, 'plugin:app|version')).toMatchObject({ ok: true, value: '1.4.5' });
    const refused = await invokeInPage(app.page, 'plugin:window|set_title', { value: 'x' });
    expect(refused.ok).toBe(false);
  });

  test('events emitted by the page reach its listeners until they unlisten', async () => {
    const received = await app.page.evaluate(async () => {
      const bridge = window.__NILK__!;
      const got: unknown[] = [];
      const id = bridge.registerCallback((message) => got.push(message.payload));
      await bridge.invoke('plugin:event|listen', { event: 'data-changed', handler: id });
      await bridge.invoke('plugin:event|emit', { event: 'data-changed', payload: 'vault' });
      await new Promise((r) => setTimeout(r, 50));
      await bridge.invoke('plugin:event|unlisten', { event: 'data-changed', eventId: id });
      await bridge.invoke('plugin:event|emit', { event: 'data-changed', payload: 'late' });
      await new Promise((r) => setTimeout(r, 50));
      return got;
    });
    expect(received).toEqual(['vault']);
  });
});

describe('window', () => {
  test('Ctrl+wheel reaches the page but does not zoom the window', async () => {
    await app.page.evaluate(() => {
      const w = window as unknown as { ctrlWheels: number };
      w.ctrlWheels = 0;
      window.addEventListener('wheel', (e) => e.ctrlKey && w.ctrlWheels++);
    });
    const env = { ...process.env, DISPLAY: app.display };
    const id = execFileSync('xdotool', ['search', '--name', '^Nilk$'], { env, encoding: 'utf8' }).trim().split('\n')[0];
    execFileSync('xdotool', ['mousemove', '--window', id, '700', '400'], { env });
    execFileSync('xdotool', ['keydown', 'ctrl', 'click', '4', 'click', '4', 'keyup', 'ctrl'], { env });
    // A later key event makes a zoom, had one happened, show in the page.
    execFileSync('xdotool', ['key', '--window', id, 'shift'], { env });
    await expect.poll(() => app.page.evaluate(() => (window as unknown as { ctrlWheels: number }).ctrlWheels)).toBe(2);
    await new Promise((r) => setTimeout(r, 500));
    expect(await app.page.evaluate(() => [window.devicePixelRatio, window.innerWidth])).toEqual([1, 1440]);
  });
});

describe('links', () => {
  test('an https link with target _blank goes to the opener and the page stays', async () => {
    await app.page.evaluate(() => {
      const link = document.createElement('a');
      link.id = 'outside';
      link.href = 'https://example.test/docs?q=1';
      link.target = '_blank';
      link.textContent = 'docs';
      document.body.appendChild(link);
    });
    await app.page.click('#outside');
    await expect.poll(() => app.openedUrls(), { timeout: 10_000 }).toEqual(['https://example.test/docs?q=1']);
    expect(app.page.url()).toBe('app://localhost/index.html');
    expect(app.browser.targets().filter((t) => t.type() === 'page')).toHaveLength(1);
  });

  test('a plain link to another origin does not navigate the app away', async () => {
    await app.page.evaluate(() => {
      const link = document.createElement('a');
      link.id = 'away';
      link.href = 'https://example.test/elsewhere';
      link.textContent = 'away';
      document.body.appendChild(link);
    });
    await app.page.click('#away');
    await new Promise((r) => setTimeout(r, 300));
    expect(app.page.url()).toBe('app://localhost/index.html');
    expect(await app.page.$('#away')).not.toBeNull();
  });
});
