// The window as a person meets it: its size and place come back after a
// restart, and the page's confirmations are native dialogs that answer a
// promise.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { invokeInPage, launchApp, makeHome, type RunningApp } from './harness';

let app: RunningApp | undefined;

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

function xdotool(display: string, ...args: string[]): string {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 15_000 }).trim();
}

/** The X window whose title is exactly `title`, once it exists. */
function windowNamed(display: string, title: string): string {
  return xdotool(display, 'search', '--sync', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
}

/** Visible X windows titled exactly `title`; none when xdotool finds nothing. */
function visibleWindows(display: string, title: string): string[] {
  try {
    return xdotool(display, 'search', '--onlyvisible', '--name', `^${title}$`).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

function geometry(display: string, id: string) {
  const info = execFileSync('xwininfo', ['-id', id, '-display', display], { encoding: 'utf8' });
  const value = (name: string) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)![1]);
  return { x: value('Absolute upper-left X'), y: value('Absolute upper-left Y'), width: value('Width'), height: value('Height') };
}

describe('window state', () => {
  test('size and position survive a restart', async () => {
    app = await launchApp();
    const first = windowNamed(app.display, 'Nilk');
    expect(geometry(app.display, first)).toMatchObject({ width: 1440, height: 900 });
    xdotool(app.display, 'windowsize', first, '1200', '800');
    xdotool(app.display, 'windowmove', first, '40', '60');
    await expect.poll(() => geometry(app!.display, first), { timeout: 10_000 }).toEqual({ x: 40, y: 60, width: 1200, height: 800 });
    // The program itself has seen the move once its page reports the new place.
    await expect
      .poll(() => app!.page.evaluate(() => [window.screenX, window.screenY, window.outerWidth, window.outerHeight]), { timeout: 10_000 })
      .toEqual([40, 60, 1200, 800]);

    const home = app.home;
    await app.stop();
    const saved = JSON.parse(readFileSync(join(home, 'config/com.nubro.corvik-note/.window-state.json'), 'utf8'));
    expect(saved.main).toMatchObject({ x: 40, y: 60, width: 1200, height: 800, maximized: false, visible: true });

    app = await launchApp({ home });
    expect(geometry(app.display, windowNamed(app.display, 'Nilk'))).toEqual({ x: 40, y: 60, width: 1200, height: 800 });
  });

  test.each([
    { name: 'the first size', saved: null },
    { name: 'a size remembered from a larger screen', saved: { x: 40, y: 60, width: 1440, height: 900, maximized: false, visible: true } },
  ])('on a 1280x720 screen $name is bounded by the screen, and the header\'s buttons are in sight', async ({ saved }) => {
    const home = makeHome();
    if (saved) {
      mkdirSync(join(home, 'config/com.nubro.corvik-note'), { recursive: true });
      writeFileSync(join(home, 'config/com.nubro.corvik-note/.window-state.json'), JSON.stringify({ main: saved }));
    }
    const small = await launchApp({ home, screen: '1280x720' });
    try {
      const placed = geometry(small.display, windowNamed(small.display, 'Nilk'));
      expect(placed).toMatchObject({ width: 1280, height: 720 });
      expect([placed.x, placed.y]).toEqual([0, 0]);
      const settings = await small.page.waitForSelector('.task-header-settings[title="설정"]', { timeout: 30_000 });
      const box = (await settings!.boundingBox())!;
      const view = await small.page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
      expect(view).toEqual({ width: 1280, height: 720 });
      expect(box.x + box.width).toBeLessThanOrEqual(view.width);
    } finally {
      await small.stop({ removeHome: true });
    }
  });

  test('the page cannot call the window-state plugin', async () => {
    const refused = await invokeInPage(app!.page, 'plugin:window-state|save_window_state', { flags: 63 });
    expect(refused).toMatchObject({ ok: false, errorType: 'string' });
  });
});

describe('native confirmation', () => {
  const ask = (message: string) =>
    app!.page.evaluate((text) => {
      const answer = window.confirm(text) as unknown as Promise<boolean>;
      (window as unknown as { pending: Promise<boolean> }).pending = answer;
      return answer instanceof Promise;
    }, message);
  const answer = () => app!.page.evaluate(() => (window as unknown as { pending: Promise<boolean> }).pending);

  test.each([
    ['Return', true],
    ['Escape', false],
  ])('window.confirm answers a promise: %s gives %s', async (key, expected) => {
    expect(await ask('이 메모를 삭제할까요?')).toBe(true);
    const dialog = windowNamed(app!.display, 'Nilk Note');
    xdotool(app!.display, 'windowfocus', '--sync', dialog);
    xdotool(app!.display, 'key', key);
    expect(await answer()).toBe(expected);
  });

  test('window.alert shows a native message and returns at once', async () => {
    expect(await app!.page.evaluate(() => window.alert('저장했습니다'))).toBeUndefined();
    const dialog = windowNamed(app!.display, 'Nilk Note');
    xdotool(app!.display, 'windowfocus', '--sync', dialog);
    xdotool(app!.display, 'key', 'Return');
    await expect.poll(() => visibleWindows(app!.display, 'Nilk Note'), { timeout: 10_000 }).toEqual([]);
  });
});
