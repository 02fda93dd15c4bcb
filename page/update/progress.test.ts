import { describe, expect, test } from 'vitest';
import { formatMegabytes, installsAutomatically, isWindows, progressPercent, progressText } from './progress';

describe('download progress', () => {
  test.each([
    [0, null],
    [-5, null],
    [null, null],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
    [104857, '0.1 MB'],
  ])('formatMegabytes(%s) = %s', (bytes, text) => {
    expect(formatMegabytes(bytes)).toBe(text);
  });

  test.each([
    [{ downloaded: 524288, total: 1048576 }, 50, '50% (0.5 MB / 1.0 MB)'],
    [{ downloaded: 5, total: 1000 }, 1, '1% (0.0 MB / 0.0 MB)'],
    [{ downloaded: 2000, total: 1000 }, 100, '100% (0.0 MB / 0.0 MB)'],
    [{ downloaded: 0, total: 1048576 }, 0, '0% ( / 1.0 MB)'],
    [{ downloaded: 3145728, total: null }, null, '다운로드 중... 3.0 MB'],
    [{ downloaded: 3145728, total: 0 }, null, '다운로드 중... 3.0 MB'],
    [{ downloaded: 0, total: null }, null, '다운로드 중... '],
    [null, null, '다운로드 중... '],
  ])('%j: %s%, "%s"', (progress, percent, text) => {
    expect(progressPercent(progress)).toBe(percent);
    expect(progressText(progress)).toBe(text);
  });

  test('halves round upward', () => {
    expect(progressPercent({ downloaded: 1, total: 200 })).toBe(1);
    expect(progressPercent({ downloaded: 1, total: 201 })).toBe(0);
  });
});

describe('platform rule', () => {
  test.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) QtWebEngine/6.4.2', true, true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0)', true, false],
    ['Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102', true, false],
    ['Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) Chrome/102', false, false],
  ])('%s', (userAgent, automatic, windows) => {
    expect(installsAutomatically(userAgent)).toBe(automatic);
    expect(isWindows(userAgent)).toBe(windows);
  });
});
