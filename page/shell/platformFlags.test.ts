// The flag matrix: which inputs select the mobile layout, and that the module
// constants read the real globals once.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { platformFlags } from './platformFlags';

const ANDROID = 'Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 Chrome/120 Mobile';
const IPAD_LOWER = 'mozilla/5.0 (ipad; cpu os 17_0 like mac os x)';
const DESKTOP = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 QtWebEngine/6.4.2 Chrome/102';

describe('platformFlags', () => {
  test.each([
    // nativeShell, userAgent, forceMobile → isMobileUserAgent, isMobileForced, useMobileLayout
    [false, ANDROID, '1', true, true, false],
    [false, IPAD_LOWER, null, true, false, false],
    [true, IPAD_LOWER, null, true, false, true],
    [true, 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', null, true, false, true],
    [true, DESKTOP, '1', false, true, true],
    [true, DESKTOP, '0', false, false, false],
    [true, DESKTOP, ' 1', false, false, false],
    [true, DESKTOP, 'true', false, false, false],
    [true, DESKTOP, null, false, false, false],
    [true, undefined, null, false, false, false],
  ])('shell %s, agent %s, key %s', (nativeShell, userAgent, forceMobile, mobileAgent, forced, mobile) => {
    expect(platformFlags({ nativeShell, userAgent, forceMobile })).toEqual({
      isNativeShell: nativeShell,
      isMobileUserAgent: mobileAgent,
      isMobileForced: forced,
      useMobileLayout: mobile,
    });
  });
});

describe('module constants', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const load = () => {
    vi.resetModules();
    return import('./platformFlags');
  };

  test('inside the shell with the forcing key set', async () => {
    vi.stubGlobal('window', { __NILK__: { invoke: () => Promise.resolve() } });
    vi.stubGlobal('navigator', { userAgent: DESKTOP });
    vi.stubGlobal('localStorage', { getItem: (key: string) => (key === 'zq_force_mobile' ? '1' : null) });
    const flags = await load();
    expect([flags.isNativeShell, flags.isMobileForced, flags.useMobileLayout]).toEqual([true, true, true]);
  });

  test('a bridge without an invoke function is not the shell', async () => {
    vi.stubGlobal('window', { __NILK__: {} });
    vi.stubGlobal('navigator', { userAgent: ANDROID });
    const flags = await load();
    expect([flags.isNativeShell, flags.isMobileUserAgent, flags.useMobileLayout]).toEqual([false, true, false]);
  });

  test('an unreadable local storage counts as not forced', async () => {
    vi.stubGlobal('window', { __NILK__: { invoke: () => Promise.resolve() } });
    vi.stubGlobal('navigator', { userAgent: DESKTOP });
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('SecurityError');
      },
    });
    const flags = await load();
    expect([flags.isMobileForced, flags.useMobileLayout]).toEqual([false, false]);
  });
});
