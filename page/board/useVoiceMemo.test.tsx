// @vitest-environment jsdom
// The board's voice memo: no card until words come; the first words make the
// memo at the point where the dialog opened, later ones are saved into it
// (also while it is being made, and after the dialog closed), and a dialog
// without words leaves nothing to delete.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';

const configured = vi.hoisted(() => ({ value: true }));
vi.mock('../voice/sttKey', () => ({ isSttConfigured: async () => configured.value }));

import type { BoardProps } from './boardProps';
import { useVoiceMemo, VOICE_KEY_MISSING } from './useVoiceMemo';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let memo: ReturnType<typeof useVoiceMemo>;
let log: { created: unknown[]; patches: unknown[]; notices: string[] };
/** The board's answers to `onCreateItem`, in order; each waits until the test releases it. */
let creations: { release(id: number | null): void }[];
let point: { x: number; y: number };

function Probe() {
  const props = {
    onCreateItem: (kind: string, title: string, position: unknown, content: unknown) => {
      log.created.push({ kind, title, position, content });
      return new Promise((resolve) => creations.push({ release: (id) => resolve(id === null ? null : { id }) }));
    },
    onPatchItem: async (id: number, patch: unknown) => {
      log.patches.push({ id, patch });
      return true;
    },
  } as unknown as BoardProps;
  memo = useVoiceMemo({ props: () => props, newCardPoint: () => point, showNotice: (text) => log.notices.push(text) });
  return null;
}

beforeEach(() => {
  configured.value = true;
  log = { created: [], patches: [], notices: [] };
  creations = [];
  point = { x: 10, y: 20 };
  root = createRoot(document.createElement('div'));
  act(() => root.render(<Probe />));
});

afterEach(() => act(() => root.unmount()));

test('without a transcription key the board says where to set one and opens no dialog', async () => {
  configured.value = false;
  await act(() => memo.start());
  expect(log.notices).toEqual([VOICE_KEY_MISSING]);
  expect(memo.openFor).toBeNull();
});

test('a dialog closed without words (or with blanks only) makes no card', async () => {
  await act(() => memo.start());
  expect(memo.openFor).not.toBeNull();
  act(() => memo.append('   '));
  act(() => memo.close());
  expect(memo.openFor).toBeNull();
  expect(log.created).toEqual([]);
});

test('the first words make the memo where the dialog opened; words said while it is made follow it', async () => {
  await act(() => memo.start());
  const append = memo.append;
  point = { x: 500, y: 500 };   // the board scrolled meanwhile
  act(() => append('안녕하세요'));
  act(() => append('회의 시작'));
  expect(log.created).toEqual([{ kind: 'memo', title: '', position: { x: 10, y: 20 }, content: '안녕하세요' }]);
  await act(async () => creations[0]!.release(9));
  act(() => append('끝'));
  expect(log.patches).toEqual([
    { id: 9, patch: { content: '안녕하세요 회의 시작' } },
    { id: 9, patch: { content: '안녕하세요 회의 시작 끝' } },
  ]);
  expect(log.created).toHaveLength(1);
});

test('a memo that could not be made is tried again with all the words at the next piece', async () => {
  await act(() => memo.start());
  act(() => memo.append('첫 마디'));
  await act(async () => creations[0]!.release(null));
  act(() => memo.append('둘째 마디'));
  expect(log.created.map((call) => (call as { content: string }).content)).toEqual(['첫 마디', '첫 마디 둘째 마디']);
});

test("words that come after the dialog closed go into its own memo, not into the next dialog's", async () => {
  await act(() => memo.start());
  const first = memo.append;
  act(() => memo.close());
  await act(() => memo.start());
  act(() => first('마지막 말'));
  act(() => memo.append('새 메모'));
  expect(log.created).toEqual([
    { kind: 'memo', title: '', position: { x: 10, y: 20 }, content: '마지막 말' },
    { kind: 'memo', title: '', position: { x: 10, y: 20 }, content: '새 메모' },
  ]);
});
