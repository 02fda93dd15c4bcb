// Views reload once "data-changed" has gone quiet for 400 ms.
import { afterAll, afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeShell } from '../../tests/support/fakeShell';
import { subscribeDataChanged } from './dataChanged';

const shell = installFakeShell();
afterAll(() => shell.uninstall());

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const listening = () => shell.calls.filter((call) => call.command === 'plugin:event|listen').length;

describe('subscribeDataChanged', () => {
  test('three events 100 ms apart call the subscriber once, 400 ms after the third', async () => {
    const reload = vi.fn();
    const stop = subscribeDataChanged(reload);
    await vi.waitFor(() => expect(listening()).toBe(1));
    for (let n = 0; n < 3; n++) {
      shell.emitToPage('data-changed', 'vault');
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(299);
    expect(reload).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(reload).toHaveBeenCalledTimes(1);
    stop();
  });

  test('unsubscribing cancels a pending reload and stops listening', async () => {
    const reload = vi.fn();
    const stop = subscribeDataChanged(reload);
    await vi.waitFor(() => expect(listening()).toBeGreaterThan(0));
    shell.emitToPage('data-changed', 'vault');
    stop();
    vi.advanceTimersByTime(1000);
    shell.emitToPage('data-changed', 'vault');
    vi.advanceTimersByTime(1000);
    expect(reload).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(shell.calls.at(-1)?.command).toBe('plugin:event|unlisten'));
  });

  test('unsubscribing before the listener is registered still stops it', async () => {
    const before = shell.calls.length;
    const reload = vi.fn();
    subscribeDataChanged(reload)();
    await vi.waitFor(() => expect(shell.calls.slice(before).map((call) => call.command)).toEqual(['plugin:event|listen', 'plugin:event|unlisten']));
    shell.emitToPage('data-changed', 'vault');
    vi.advanceTimersByTime(1000);
    expect(reload).not.toHaveBeenCalled();
  });
});
