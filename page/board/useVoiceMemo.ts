// The board's voice memo: the voice dialog's transcript becomes a memo card
// at the new-card point. The card is made with the first words that come,
// and every later piece is saved into it at once, so a dialog that ends
// without words (closed, its folder left, the window quit, the program
// killed) leaves no card behind. Pieces that come after the dialog closed
// (the last utterance, up to 3 seconds later) still reach their own memo.
import { useCallback, useMemo, useRef, useState } from 'react';
import { appendWithSpace } from '../editor/textEdits';
import { isSttConfigured } from '../voice/sttKey';
import type { BoardProps } from './boardProps';
import type { Point } from './geometry';

export const VOICE_KEY_MISSING = '음성 메모를 쓰려면 설정 > AI 설정 탭의 "음성" 그룹에 OpenAI API 키를 등록하세요';

/** One opening of the dialog and the memo its words go into. */
interface VoiceMemoRun {
  /** Where the memo goes: the new-card point when the dialog opened. */
  point: Point;
  text: string;
  /** The memo once made. */
  itemId: number | null;
  /** The memo is being made; words that come meanwhile are saved after. */
  creating: boolean;
}

interface VoiceMemoBoard {
  props(): BoardProps;
  newCardPoint(): Point;
  showNotice(text: string): void;
}

export function useVoiceMemo(board: VoiceMemoBoard) {
  const [open, setOpen] = useState<{ key: number; run: VoiceMemoRun } | null>(null);
  const opened = useRef(0);
  const boardRef = useRef(board);
  boardRef.current = board;

  const appendTo = useCallback(async (run: VoiceMemoRun, piece: string) => {
    const next = appendWithSpace(run.text, piece);
    if (next === run.text || next.trim() === '') return;
    run.text = next;
    const { props } = boardRef.current;
    if (run.itemId !== null) {
      void props().onPatchItem(run.itemId, { content: next });
      return;
    }
    if (run.creating) return;
    run.creating = true;
    const item = await props().onCreateItem('memo', '', run.point, next);
    run.creating = false;
    // A failure has been shown; the next piece tries again with all the text.
    if (!item) return;
    run.itemId = item.id;
    if (run.text !== next) void props().onPatchItem(item.id, { content: run.text });
  }, []);

  const start = useCallback(async () => {
    const { newCardPoint, showNotice } = boardRef.current;
    if (!(await isSttConfigured())) {
      showNotice(VOICE_KEY_MISSING);
      return;
    }
    opened.current += 1;
    setOpen({ key: opened.current, run: { point: newCardPoint(), text: '', itemId: null, creating: false } });
  }, []);

  const close = useCallback(() => setOpen(null), []);

  // Bound to the dialog's own run: its late pieces never reach a later dialog's memo.
  const run = open?.run;
  const append = useMemo(() => (piece: string) => void (run && appendTo(run, piece)), [run, appendTo]);

  /** The key of the open dialog, or null. */
  const openFor = open?.key ?? null;
  return { openFor, start, append, close };
}
