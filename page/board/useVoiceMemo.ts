// The board's voice memo: a new memo card that the voice dialog fills as the
// user speaks, saved with every final piece. One left empty when the dialog
// closes deletes itself 3.5 seconds later, unless its editor opens first; if
// the board goes away meanwhile (a folder switch), it is deleted at once, so
// no empty memo stays behind.
import { useCallback, useEffect, useRef, useState } from 'react';
import { appendWithSpace } from '../editor/textEdits';
import { isSttConfigured } from '../voice/sttKey';
import type { BoardProps } from './boardProps';
import type { Point } from './geometry';

export const VOICE_MEMO_DISCARD_MS = 3500;
export const VOICE_KEY_MISSING = '음성 메모를 쓰려면 설정 > AI 설정 탭의 "음성" 그룹에 OpenAI API 키를 등록하세요';

interface VoiceMemoRun {
  itemId: number;
  text: string;
  discarded: boolean;
  /** The dialog is still open. */
  open: boolean;
  timer: ReturnType<typeof setTimeout> | null;
}

interface VoiceMemoBoard {
  props(): BoardProps;
  newCardPoint(): Point;
  markFresh(id: number): void;
  unmarkFresh(id: number): void;
  showNotice(text: string): void;
}

export function useVoiceMemo(board: VoiceMemoBoard) {
  const [openFor, setOpenFor] = useState<number | null>(null);
  const run = useRef<VoiceMemoRun | null>(null);
  const boardRef = useRef(board);
  boardRef.current = board;

  const discard = useCallback((current: VoiceMemoRun) => {
    if (current.timer !== null) clearTimeout(current.timer);
    current.timer = null;
    if (current.discarded || current.text.trim() !== '') return;
    current.discarded = true;
    boardRef.current.props().onDiscardItem(current.itemId);
  }, []);

  const start = useCallback(async () => {
    const { props, newCardPoint, markFresh, showNotice } = boardRef.current;
    if (!(await isSttConfigured())) {
      showNotice(VOICE_KEY_MISSING);
      return;
    }
    const item = await props().onCreateItem('memo', '', newCardPoint());
    if (!item) return;
    const previous = run.current;
    if (previous?.timer) discard(previous);
    run.current = { itemId: item.id, text: '', discarded: false, open: true, timer: null };
    markFresh(item.id);
    setOpenFor(item.id);
  }, [discard]);

  const append = useCallback((text: string) => {
    const current = run.current;
    if (!current || current.discarded) return;
    const next = appendWithSpace(current.text, text);
    if (next === current.text) return;
    current.text = next;
    void boardRef.current.props().onPatchItem(current.itemId, { content: next });
  }, []);

  const close = useCallback(() => {
    const current = run.current;
    setOpenFor(null);
    if (!current) return;
    current.open = false;
    boardRef.current.unmarkFresh(current.itemId);
    if (current.text.trim() !== '') return;
    current.timer = setTimeout(() => discard(current), VOICE_MEMO_DISCARD_MS);
  }, [discard]);

  /** The memo's editor opened: the user keeps it, empty or not. */
  const editorOpened = useCallback((id: number) => {
    const current = run.current;
    if (current?.itemId !== id || current.timer === null) return;
    clearTimeout(current.timer);
    current.timer = null;
  }, []);

  useEffect(
    () => () => {
      const current = run.current;
      if (current && (current.timer !== null || current.open)) discard(current);
    },
    [discard],
  );

  return { openFor, start, append, close, editorOpened };
}
