// @vitest-environment jsdom
// The board's voice memo: finals saved into the new memo as they come, an
// empty memo deleted 3.5 seconds after the dialog closes unless its editor
// opens first, and deleted at once when the board goes away meanwhile.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';

const configured = vi.hoisted(() => ({ value: true }));
vi.mock('../voice/sttKey', () => ({ isSttConfigured: async () => configured.value }));

import type { BoardProps } from './boardProps';
import { useVoiceMemo, VOICE_KEY_MISSING, VOICE_MEMO_DISCARD_MS } from './useVoiceMemo';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let memo: ReturnType<typeof useVoiceMemo>;
let log: { created: unknown[]; patches: unknown[]; discarded: number[]; notices: string[]; fresh: string[] };

function Probe() {
  const props = {
    onCreateItem: async (kind: string, title: string, position: unknown) => {
      log.created.push({ kind, title, position });
      return { id: 9 };
    },
    onPatchItem: async (id: number, patch: unknown) => {
      log.patches.push({ id, patch });
      return true;
    },
    onDiscardItem: (id: number) => log.discarded.push(id),
  } as unknown as BoardProps;
  memo = useVoiceMemo({
    props: () => props,
    newCardPoint: () => ({ x: 10, y: 20 }),
    markFresh: (id) => log.fresh.push(`+${id}`),
    unmarkFresh: (id) => log.fresh.push(`-${id}`),
    showNotice: (text) => log.notices.push(text),
  });
  return null;
}

beforeEach(() => {
  vi.useFakeTimers();
  configured.value = true;
  log = { created: [], patches: [], discarded: [], notices: [], fresh: [] };
  root = createRoot(document.createElement('div'));
  act(() => root.render(<Probe />));
});

afterEach(() => {
  act(() => root.unmount());
  vi.useRealTimers();
});

test('without a transcription key the board says where to set one and makes no memo', async () => {
  configured.value = false;
  await act(() => memo.start());
  expect(log.notices).toEqual([VOICE_KEY_MISSING]);
  expect(log.created).toEqual([]);
});

test('each final is joined to the memo and saved at once; closed with text, the memo stays', async () => {
  await act(() => memo.start());
  expect(log.created).toEqual([{ kind: 'memo', title: '', position: { x: 10, y: 20 } }]);
  expect(memo.openFor).toBe(9);
  act(() => memo.append('안녕하세요'));
  act(() => memo.append('회의 시작'));
  act(() => memo.close());
  await act(() => vi.advanceTimersByTimeAsync(VOICE_MEMO_DISCARD_MS + 100));
  expect(log.patches).toEqual([
    { id: 9, patch: { content: '안녕하세요' } },
    { id: 9, patch: { content: '안녕하세요 회의 시작' } },
  ]);
  expect(log.discarded).toEqual([]);
  expect(log.fresh).toEqual(['+9', '-9']);
  expect(memo.openFor).toBeNull();
});

test('an empty memo goes 3.5 seconds after the dialog closes; a final after that is ignored', async () => {
  await act(() => memo.start());
  act(() => memo.append('   '));
  act(() => memo.close());
  await act(() => vi.advanceTimersByTimeAsync(VOICE_MEMO_DISCARD_MS - 100));
  expect(log.discarded).toEqual([]);
  await act(() => vi.advanceTimersByTimeAsync(200));
  expect(log.discarded).toEqual([9]);
  act(() => memo.append('늦은 말'));
  expect(log.patches).toEqual([]);
});

test("an empty memo whose editor opens within 3.5 seconds stays, also when the board goes away later", async () => {
  await act(() => memo.start());
  act(() => memo.close());
  act(() => memo.editorOpened(9));
  await act(() => vi.advanceTimersByTimeAsync(VOICE_MEMO_DISCARD_MS * 2));
  act(() => root.unmount());
  root = createRoot(document.createElement('div'));
  expect(log.discarded).toEqual([]);
});

test.each([
  { name: 'its discard timer is pending', closeFirst: true },
  { name: 'its dialog is still open', closeFirst: false },
])('the board going away (a folder switch) while $name deletes the empty memo at once', async ({ closeFirst }) => {
  await act(() => memo.start());
  if (closeFirst) act(() => memo.close());
  act(() => root.unmount());
  root = createRoot(document.createElement('div'));
  expect(log.discarded).toEqual([9]);
  await act(() => vi.advanceTimersByTimeAsync(VOICE_MEMO_DISCARD_MS * 2));
  expect(log.discarded).toEqual([9]);
});
