// Failed vault writes: kept by key, retried on a growing wait while the
// program runs, and told to the listeners once per spell of failures.
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { failedWriteCount, onVaultWriteFailure, retryFailedWrites, RETRY_MAX_MS, RETRY_MS, writeThrough } from './writeThrough';

let told: unknown[];
let stopListening: () => void;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  told = [];
  stopListening = onVaultWriteFailure((error) => told.push(error));
});
afterEach(async () => {
  stopListening();
  vi.useRealTimers();
  vi.restoreAllMocks();
  expect(failedWriteCount()).toBe(0);
});

/** An operation that fails `times` times, then succeeds; counts its runs. */
function flaky(times: number) {
  const operation = vi.fn(async () => {
    if (operation.mock.calls.length <= times) throw new Error(`failure ${operation.mock.calls.length}`);
  });
  return operation;
}

test('a failed write is retried after a wait that doubles while it keeps failing, and is gone once it succeeds', async () => {
  const operation = flaky(3);
  await writeThrough(operation, 'item:1');
  expect(operation).toHaveBeenCalledTimes(1);
  await vi.advanceTimersByTimeAsync(RETRY_MS - 1);
  expect(operation).toHaveBeenCalledTimes(1);
  await vi.advanceTimersByTimeAsync(1);
  expect(operation).toHaveBeenCalledTimes(2);
  await vi.advanceTimersByTimeAsync(2 * RETRY_MS);
  expect(operation).toHaveBeenCalledTimes(3);
  await vi.advanceTimersByTimeAsync(4 * RETRY_MS);
  expect(operation).toHaveBeenCalledTimes(4);
  expect(failedWriteCount()).toBe(0);
  await vi.advanceTimersByTimeAsync(RETRY_MAX_MS * 2);
  expect(operation).toHaveBeenCalledTimes(4);
  expect(told).toEqual([new Error('failure 1')]);
});

test('failures of one key keep one retry, the newest; a later success of the key drops it', async () => {
  const first = flaky(Infinity);
  const second = flaky(Infinity);
  await writeThrough(first, 'item:7');
  await writeThrough(second, 'item:7');
  expect(failedWriteCount()).toBe(1);
  await retryFailedWrites();
  expect(first).toHaveBeenCalledTimes(1);
  expect(second).toHaveBeenCalledTimes(2);
  // The row's next export succeeds: nothing is left to retry.
  await writeThrough(async () => undefined, 'item:7');
  expect(failedWriteCount()).toBe(0);
  expect(told).toHaveLength(1);
});

test('the listeners hear once per spell: again only after every kept write has gone through', async () => {
  await writeThrough(flaky(1), 'item:1');
  await writeThrough(flaky(1), 'item:2');
  expect(told).toEqual([new Error('failure 1')]);
  expect(await retryFailedWrites()).toBe(0);
  await writeThrough(flaky(1), 'folder:3');
  expect(told).toHaveLength(2);
  expect(await retryFailedWrites()).toBe(0);
});

test('writes without a key are each kept', async () => {
  await writeThrough(flaky(1));
  await writeThrough(flaky(1));
  expect(failedWriteCount()).toBe(2);
  expect(await retryFailedWrites()).toBe(0);
});
