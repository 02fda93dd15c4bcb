// A script loaded on first use: one load shared by every caller, and a failed
// load told once, never swallowed.
import { afterEach, expect, test, vi } from 'vitest';
import { lazyModule } from './lazyModule';

afterEach(() => {
  vi.restoreAllMocks();
});

test('the module is loaded once and every caller gets it', async () => {
  const module = { answer: 42 };
  const load = vi.fn(async () => module);
  const loader = lazyModule('answer', load);
  expect(load).not.toHaveBeenCalled();
  const answers = await Promise.all([loader(), loader()]);
  expect(await loader()).toBe(module);
  expect(answers).toEqual([module, module]);
  expect(load).toHaveBeenCalledTimes(1);
});

test('a failed load is logged once with its name and rejects every caller', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const failure = new Error('Failed to fetch dynamically imported module');
  const loader = lazyModule('vault export', () => Promise.reject(failure));
  await expect(loader()).rejects.toBe(failure);
  await expect(loader()).rejects.toBe(failure);
  expect(error).toHaveBeenCalledTimes(1);
  expect(error.mock.calls[0]).toEqual([expect.stringContaining('vault export'), failure]);
});
