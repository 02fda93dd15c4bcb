import { afterEach, expect, test, vi } from 'vitest';
import { frameBatch } from './frameBatch';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

test('many requests between two frames flush once, in the next frame; flush() runs a pending one at once, and only then', () => {
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => (frames[id - 1] = () => undefined));
  const run = vi.fn();
  const batch = frameBatch(run);
  for (let i = 0; i < 100; i++) batch.request();
  expect(frames).toHaveLength(1);
  expect(run).not.toHaveBeenCalled();
  frames[0]!(0);
  expect(run).toHaveBeenCalledTimes(1);

  batch.request();
  batch.flush();
  expect(run).toHaveBeenCalledTimes(2);
  frames[1]!(16); // cancelled: the flush took its place
  batch.flush();
  expect(run).toHaveBeenCalledTimes(2);
});

test('without frames (Node) a timer of a frame stands in', () => {
  vi.useFakeTimers();
  const run = vi.fn();
  const batch = frameBatch(run);
  batch.request();
  batch.request();
  vi.advanceTimersByTime(15);
  expect(run).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(run).toHaveBeenCalledTimes(1);
});
