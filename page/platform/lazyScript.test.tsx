// @vitest-environment jsdom
// A component's script loaded on first use: nothing is fetched before a
// render wants it, it is fetched once however many ask, a component drawn
// after it arrived has it at once, and a failed load reaches the caller
// (a preload's failure only the log).
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { lazyScript, useLazyModule, type LazyScript } from './lazyScript';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Module {
  text: string;
}

function Shows({ script, wanted, onError = () => undefined }: { script: LazyScript<Module>; wanted: boolean; onError?: (error: unknown) => void }) {
  const module = useLazyModule(script, wanted, onError);
  return <p>{module?.text ?? 'waiting'}</p>;
}

let root: Root;
const shown = () => document.querySelector('p')?.textContent;

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  root = createRoot(document.getElementById('app')!);
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.restoreAllMocks();
});

test('loads only once a render wants it, once for every asker, and is there at once afterwards', async () => {
  let arrive!: (module: Module) => void;
  const load = vi.fn(() => new Promise<Module>((resolve) => (arrive = resolve)));
  const script = lazyScript('editor', load);

  await act(async () => root.render(<Shows script={script} wanted={false} />));
  expect(load).not.toHaveBeenCalled();
  expect(script.loaded()).toBeNull();

  await act(async () => root.render(<Shows script={script} wanted />));
  script.preload();
  expect(load).toHaveBeenCalledTimes(1);
  expect(shown()).toBe('waiting');

  await act(async () => arrive({ text: 'editor' }));
  expect(shown()).toBe('editor');
  expect(script.loaded()).toEqual({ text: 'editor' });

  // A component drawn later renders it in its first frame.
  await act(async () => root.render(<Shows key="later" script={script} wanted={false} />));
  expect(shown()).toBe('editor');
  expect(load).toHaveBeenCalledTimes(1);
});

test('a failed load reaches the error handler and leaves the component waiting', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const failure = new Error('Failed to fetch dynamically imported module');
  const script = lazyScript<Module>('editor', () => Promise.reject(failure));
  const onError = vi.fn();
  // A preload that fails rejects nothing that goes unhandled: the loader has logged it.
  script.preload();
  await act(async () => root.render(<Shows script={script} wanted onError={onError} />));
  expect(onError).toHaveBeenCalledWith(failure);
  expect(shown()).toBe('waiting');
});
