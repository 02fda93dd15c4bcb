// @vitest-environment jsdom
// The to-do generation flow of the board: only the latest request's answer
// is shown, a closed preview takes no late answer, and applying creates the
// to-do beside its memo with an arrow from it.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, expect, test, vi } from 'vitest';
import type { TodoList } from '../ai/prompts';
import { dataApi } from '../data/dataApi';
import type { BoardProps } from './boardProps';
import { besideMemo, useTodoGeneration } from './useTodoGeneration';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  vi.restoreAllMocks();
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function mountFlow(board: { onCreateItem?: BoardProps['onCreateItem']; onAddDep?: BoardProps['onAddDep']; markFresh?: (id: number) => void } = {}) {
  let flow!: ReturnType<typeof useTodoGeneration>;
  const props = { onCreateItem: board.onCreateItem ?? vi.fn(), onAddDep: board.onAddDep ?? vi.fn() } as unknown as BoardProps;
  function Probe() {
    flow = useTodoGeneration({
      props: () => props,
      cardRect: (id) => (id === 7 ? { x: 2700, y: 1950, w: 300, h: 90 } : undefined),
      newCardPoint: () => ({ x: 50, y: 60 }),
      markFresh: board.markFresh ?? (() => {}),
    });
    return null;
  }
  root = createRoot(document.createElement('div'));
  act(() => root!.render(<Probe />));
  return () => flow;
}

const LIST = (title: string): TodoList => ({ title, items: [`${title} 하나`, `${title} 둘`] });

test('a second request before the first answers shows only the second answer; an error after a close is dropped', async () => {
  const answers = [deferred<TodoList>(), deferred<TodoList>(), deferred<TodoList>()];
  const calls = vi.spyOn(dataApi, 'generateTodoChecklist').mockImplementation(() => answers[calls.mock.calls.length - 1]!.promise);
  const flow = mountFlow();

  act(() => void flow().start(7, '첫 글'));
  expect(flow().preview).toEqual({ memoId: 7, result: null, error: null });
  act(() => void flow().start(null, '둘째 글'));
  await act(async () => answers[1]!.resolve(LIST('둘째')));
  await act(async () => answers[0]!.resolve(LIST('첫째')));
  expect(flow().preview).toEqual({ memoId: null, result: LIST('둘째'), error: null });

  act(() => void flow().start(null, '셋째 글'));
  act(() => flow().close());
  await act(async () => answers[2]!.reject(new Error('AI 요청 실패')));
  expect(flow().preview).toBeNull();
  expect(calls.mock.calls.map(([text]) => text)).toEqual(['첫 글', '둘째 글', '셋째 글']);
});

test('a new request, closing the preview and unmounting each cancel the request running', async () => {
  const calls = vi.spyOn(dataApi, 'generateTodoChecklist').mockReturnValue(new Promise<TodoList>(() => undefined));
  const flow = mountFlow();
  const signal = (call: number) => calls.mock.calls[call][1]!.signal!;
  act(() => void flow().start(7, '첫 글'));
  act(() => void flow().start(7, '둘째 글'));
  expect([signal(0).aborted, signal(1).aborted]).toEqual([true, false]);
  act(() => flow().close());
  expect(signal(1).aborted).toBe(true);
  act(() => void flow().start(null, '셋째 글'));
  act(() => root!.unmount());
  root = undefined;
  expect(signal(2).aborted).toBe(true);
});

test('a failed generation shows its message in the preview', async () => {
  vi.spyOn(dataApi, 'generateTodoChecklist').mockRejectedValue(new Error('할 일을 추출하지 못했습니다'));
  const flow = mountFlow();
  await act(async () => flow().start(null, '글'));
  expect(flow().preview).toEqual({ memoId: null, result: null, error: '할 일을 추출하지 못했습니다' });
});

test('applying makes an unchecked to-do beside the memo, linked from it and fresh; without a memo at the new-card point', async () => {
  vi.spyOn(dataApi, 'generateTodoChecklist').mockResolvedValue(LIST('장보기'));
  const created: unknown[] = [];
  let nextId = 40;
  const onCreateItem = vi.fn(async (kind, title, position, content) => {
    created.push({ kind, title, position, content });
    return { id: nextId++ } as never;
  });
  const onAddDep = vi.fn();
  const fresh: number[] = [];
  const flow = mountFlow({ onCreateItem, onAddDep, markFresh: (id) => fresh.push(id) });

  await act(async () => flow().start(7, '메모 글'));
  await act(async () => flow().apply('장보기', ['우유', '빵']));
  expect(flow().preview).toBeNull();
  await act(async () => flow().start(null, '클립보드 글'));
  await act(async () => flow().apply('목록', ['하나']));

  expect(created).toEqual([
    { kind: 'todo', title: '장보기', position: { x: 2740, y: 1910 }, content: '- [ ] 우유\n- [ ] 빵' },
    { kind: 'todo', title: '목록', position: { x: 50, y: 60 }, content: '- [ ] 하나' },
  ]);
  expect(onAddDep.mock.calls).toEqual([[7, 40]]);
  expect(fresh).toEqual([40, 41]);
});

test.each([
  { memo: { x: 100, y: 200, w: 260, h: 90 }, expected: { x: 440, y: 200 } },
  { memo: { x: 2500, y: 1990, w: 400, h: 90 }, expected: { x: 2740, y: 1910 } },
])('a generated to-do stands 80 pixels right of its memo: $memo', ({ memo, expected }) => {
  expect(besideMemo(memo)).toEqual(expected);
});
