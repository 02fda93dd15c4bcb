// @vitest-environment jsdom
// The update panel with the real settings store (SQLite behind a fake shell),
// the update commands answered by the fake shell as the native side answers
// them, and the change history fetched from the fake update server.
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeUpdateServer } from '../../tests/fakes/updateServer';
import { httpCalls } from '../../tests/support/nodeHttp';
import { useSqlFacility } from '../../tests/support/sqlFacility';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);

import { saveSettings } from '../data/settings';
import { UpdatePanel } from './UpdatePanel';

const { shell } = useSqlFacility();
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2';
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0) AppleWebKit/537.36';
const OTHER = 'Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/102';
const OFFER = { available: true, version: '1.5.0', date: '2025-03-01 9:05:00.0 +00:00:00', body: 'notes' };

let server: FakeUpdateServer;
let root: Root | undefined;
let container: HTMLElement;
let checks: unknown[];

beforeEach(async () => {
  server = await FakeUpdateServer.start();
  await saveSettings({ server_url: server.url });
  checks = [];
  shell.handle('plugin:app|version', () => '1.4.5');
  shell.handle('update_check', (args) => {
    checks.push(args);
    return OFFER;
  });
  shell.handle('update_install', () => null);
  shell.handle('update_restart', () => new Promise(() => undefined));
});

afterEach(async () => {
  root?.unmount();
  root = undefined;
  container?.remove();
  await server.stop();
  vi.restoreAllMocks();
});

async function mount(userAgent = LINUX, versionLine = '현재 버전: 1.4.5'): Promise<void> {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  root.render(<UpdatePanel />);
  await until(() => expect(text('.web-access-meta')).toBe(versionLine));
}

function button(label: string): HTMLButtonElement | undefined {
  return [...container.querySelectorAll('button')].find((b) => b.textContent === label);
}

const text = (selector: string) => container.querySelector(selector)?.textContent ?? null;
const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 10 });

describe('check', () => {
  test('an offer shows the version, its date and, where nothing installs, the warning without an install button', async () => {
    await mount(OTHER);
    button('업데이트 확인')!.click();
    await until(() => expect(text('.update-available')).toContain('새 버전 1.5.0 이 있습니다. (2025-03-01)'));
    expect(checks).toEqual([{ base: server.url }]);
    expect(text('.web-access-meta')).toBe('현재 버전: 1.4.5 · 서버 최신: 1.5.0');
    expect(text('.web-access-warn')).toBe('이 플랫폼에서는 자동 업데이트가 지원되지 않습니다. 배포 패키지(deb/AppImage)로 재설치해 주세요.');
    expect(button('업데이트 설치')).toBeUndefined();
  });

  test.each([
    [LINUX, '업데이트를 누르면 다운로드 후 자동으로 설치됩니다.'],
    [MAC, '업데이트를 누르면 다운로드 후 자동으로 설치됩니다.'],
    [WINDOWS, '업데이트를 누르면 다운로드 후 자동으로 설치됩니다. 다운로드가 끝나면 앱이 종료되고 설치 프로그램이 실행됩니다.'],
  ])('on %s the offer has the hint and the install button', async (userAgent, hint) => {
    shell.handle('update_check', () => ({ ...OFFER, date: null }));
    await mount(userAgent);
    button('업데이트 확인')!.click();
    await until(() => expect(button('업데이트 설치')).toBeDefined());
    expect(container.querySelector('.update-available')!.firstElementChild!.textContent).toBe('새 버전 1.5.0 이 있습니다.');
    expect(container.querySelector('.update-available')!.lastElementChild!.textContent).toBe(hint);
    expect(container.querySelector('.web-access-warn')).toBeNull();
  });

  test('nothing offered shows the up-to-date line and only the running version', async () => {
    shell.handle('update_check', () => ({ available: false, version: null, date: null, body: null }));
    await mount();
    button('업데이트 확인')!.click();
    await until(() => expect(text('.web-access-status')).toBe('✓ 최신 버전을 사용 중입니다.'));
    expect(text('.web-access-meta')).toBe('현재 버전: 1.4.5');
  });

  test('a rejection is shown as it is; "확인 중..." while the check runs', async () => {
    let reject!: (reason: unknown) => void;
    shell.handle('update_check', () => new Promise((_, fail) => (reject = fail)));
    await mount();
    button('업데이트 확인')!.click();
    await until(() => expect(button('확인 중...')?.disabled).toBe(true));
    reject(new Error('업데이트 확인 실패: the update server answered with status 500'));
    await until(() => expect(text('.web-access-error')).toBe('업데이트 확인 실패: the update server answered with status 500'));
    expect(button('업데이트 확인')!.disabled).toBe(false);
  });

  test('without a server address nothing is called', async () => {
    await saveSettings({ server_url: '' });
    await mount();
    button('업데이트 확인')!.click();
    await until(() => expect(text('.web-access-error')).toBe('서버 설정에서 서버 주소를 입력하세요'));
    expect(checks).toEqual([]);
  });

  test('an unreadable version shows "?"', async () => {
    shell.handle('plugin:app|version', () => {
      throw new Error('no');
    });
    await mount(LINUX, '현재 버전: ?');
  });
});

describe('install', () => {
  test('progress events drive the bar and text; the answer offers the restart', async () => {
    let finish!: () => void;
    shell.handle('update_install', () => new Promise((done) => (finish = () => done(null))));
    let restarted = 0;
    shell.handle('update_restart', () => {
      restarted += 1;
      return new Promise(() => undefined);
    });
    await mount(MAC);
    button('업데이트 확인')!.click();
    await until(() => expect(button('업데이트 설치')).toBeDefined());
    button('업데이트 설치')!.click();
    await until(() => expect(text('.update-progress-text')).toBe('다운로드 중... '));
    expect((container.querySelector('.update-progress-fill') as HTMLElement).style.width).toBe('30%');
    expect(button('업데이트 확인')!.disabled).toBe(true);

    shell.emitToPage('update:download-progress', { downloaded: 3 * 1048576, total: null });
    await until(() => expect(text('.update-progress-text')).toBe('다운로드 중... 3.0 MB'));
    shell.emitToPage('update:download-progress', { downloaded: 1048576, total: 4 * 1048576 });
    await until(() => expect(text('.update-progress-text')).toBe('25% (1.0 MB / 4.0 MB)'));
    expect((container.querySelector('.update-progress-fill') as HTMLElement).style.width).toBe('25%');

    finish();
    await until(() => expect(text('.web-access-status')).toBe('업데이트 설치 완료 — 재시작하면 새 버전이 적용됩니다.'));
    expect(container.querySelector('.web-access-status .web-dot.on')).not.toBeNull();
    button('지금 재시작')!.click();
    await until(() => expect(restarted).toBe(1));
  });

  test('a failed install shows the native text and takes the install button away', async () => {
    shell.handle('update_install', () => {
      throw new Error('업데이트 설치 실패: the package was signed with another key');
    });
    await mount(WINDOWS);
    button('업데이트 확인')!.click();
    await until(() => expect(button('업데이트 설치')).toBeDefined());
    button('업데이트 설치')!.click();
    await until(() => expect(text('.web-access-error')).toBe('업데이트 설치 실패: the package was signed with another key'));
    expect(button('업데이트 설치')).toBeUndefined();
    expect(container.querySelector('.update-progress')).toBeNull();
  });
});

describe('change history', () => {
  async function open(): Promise<void> {
    button('변경 이력')!.click();
    await until(() => expect(button('변경 이력 닫기')).toBeDefined());
  }

  test('entries are merged and shown with their heads, one line as a paragraph and several as a list', async () => {
    server.setChangelog({
      versions: [
        { version: '1.5.0', date: '2025-03-01T09:05:00Z', summary: '- 첫 줄' },
        { version: '1.4.5', pub_date: '2025-01-01', changes: ['가', '나'] },
        { version: '1.5.0', summary: '첫 줄\n• 둘째 줄' },
      ],
    });
    await mount();
    await open();
    await until(() => expect(container.querySelectorAll('.update-changelog-entry')).toHaveLength(2));
    const [first, second] = container.querySelectorAll('.update-changelog-entry');
    expect(first.querySelector('.update-changelog-head')!.textContent).toBe('1.5.0 2025-03-01');
    expect([...first.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['첫 줄', '둘째 줄']);
    expect(second.querySelector('.update-changelog-head')!.textContent).toBe('1.4.5 2025-01-01');
    expect([...second.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['가', '나']);
    expect(httpCalls.at(-1)).toEqual({ url: `${server.url}/api/changelog`, method: 'GET', connectTimeout: 10_000, idleTimeout: 30_000 });
    expect(container.querySelector('section')!.className).toBe('web-access-section update-section changelog-expanded');

    // Fetched once: closing and opening again shows what was loaded.
    button('변경 이력 닫기')!.click();
    await until(() => expect(container.querySelector('.update-changelog')).toBeNull());
    await open();
    expect(container.querySelectorAll('.update-changelog-entry')).toHaveLength(2);
    expect(server.hits('/api/changelog')).toBe(1);
  });

  test.each([
    ['a single-line entry', [{ tag: 'v2', message: 'only' }], '.update-changelog-summary', 'only'],
    ['JSON without entries', [], '.update-changelog', '표시할 변경 이력이 없습니다.'],
    ['an empty object', {}, '.update-changelog', '표시할 변경 이력이 없습니다.'],
    ['an empty text', '  \n', '.update-changelog', '변경 이력이 없습니다.'],
  ])('%s', async (_name, body, selector, shown) => {
    server.setChangelog(body);
    await mount();
    await open();
    await until(() => expect(text(selector)).toBe(shown));
  });

  test('a text history is rendered as sanitised markdown', async () => {
    server.setChangelog('# 변경\n\n- **굵게**\n<img src=x onerror="alert(1)">');
    await mount();
    await open();
    await until(() => expect(container.querySelector('.update-changelog-md strong')?.textContent).toBe('굵게'));
    expect(container.querySelector('.update-changelog-md')!.className).toBe('md-body update-changelog-md');
    expect(container.querySelector('.update-changelog-md img')?.getAttribute('onerror')).toBeNull();
  });

  test('a failed fetch shows its status and fetches again on the next opening', async () => {
    server.setChangelog('down', 503);
    await mount();
    await open();
    await until(() => expect(text('.update-changelog .web-access-error')).toBe('변경 이력 조회 실패 (HTTP 503)'));
    server.setChangelog([{ version: '9', summary: 'back' }]);
    button('변경 이력 닫기')!.click();
    await until(() => expect(button('변경 이력')).toBeDefined());
    await open();
    await until(() => expect(text('.update-changelog-summary')).toBe('back'));
    expect(server.hits('/api/changelog')).toBe(2);
  });

  test('without a server address the box says where to set it', async () => {
    await saveSettings({ server_url: '' });
    await mount();
    await open();
    await until(() => expect(text('.update-changelog')).toBe('서버 설정에서 서버 주소를 입력하세요'));
  });
});
