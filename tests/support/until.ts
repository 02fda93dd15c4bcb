// Waits for a condition in page tests. The bound only ends a hung test: on two
// busy cores a settings save (key protection, a fake server's answer) took
// over 3 s, so the bound stays well above that and below the test's own limit.
import { vi } from 'vitest';

/** Retries `check` until it passes, failing with its last error after `timeoutMs`. */
export function until<T>(check: () => T | Promise<T>, timeoutMs = 20_000): Promise<T> {
  return vi.waitFor(check, { timeout: timeoutMs });
}
