// Dictation into a memo's editor: each final piece goes in at the cursor,
// the words still being recognised show as ghost text there, and voice
// errors and the automatic pause reach the editor's message line. Words that
// come after the editor closed (the end of the last sentence) still reach
// that memo: the end of its editor's text when it has been opened again, else
// its stored text, one piece after another. A new memo closed empty while
// its words are still on their way stays until they have come.
import { useEffect, useRef, type RefObject } from 'react';
import { dataApi } from '../data/dataApi';
import { appendWithSpace, type MarkdownEditorHandle } from '../editor';
import { requestSyncFlush } from '../sync';
import { useVoiceInput } from '../voice/useVoiceInput';
import { isSttConfigured } from '../voice/sttKey';
import type { ItemPatch } from './boardProps';

export const DICTATION_KEY_MISSING = '음성 입력을 쓰려면 설정 > AI 설정 탭의 "음성" 그룹에 OpenAI API 키를 등록하세요';
export const DICTATION_AUTO_STOPPED = '15초 동안 전사된 내용이 없어 음성 입력을 자동으로 일시정지했습니다';

/** The memo whose editor dictates, and the editor's ways in. */
export interface DictatedMemo {
  id: number;
  editorRef: RefObject<MarkdownEditorHandle | null>;
  /** Adds a piece at the end of the editor's text. */
  append(text: string): void;
  /** Shows a message for 5 seconds. */
  notify(text: string): void;
  /** Answers once the editor's own last save has been answered. */
  saved(): Promise<void>;
  /** The board's patch: the data API, then the views. */
  patch(id: number, patch: ItemPatch): Promise<boolean>;
}

/** The open editors by memo: an editor opened again takes the late words of the one closed before. */
const openEditors = new Map<number, (text: string) => void>();

/**
 * Adds a piece to the memo's stored text after the editor's last save.
 * A memo deleted meanwhile takes nothing.
 */
export async function appendToStoredMemo(memo: Pick<DictatedMemo, 'id' | 'saved' | 'patch'>, text: string): Promise<void> {
  await memo.saved();
  let stored: string;
  try {
    stored = (await dataApi.getProjectItem(memo.id)).content;
  } catch {
    return;
  }
  const next = appendWithSpace(stored, text);
  if (next === stored || !(await memo.patch(memo.id, { content: next }))) return;
  dataApi.queueItemReindex(memo.id);
  requestSyncFlush();
}

export function useDictation(memo: DictatedMemo) {
  const latest = useRef(memo);
  latest.current = memo;
  const { id, editorRef, notify } = memo;
  const closed = useRef(false);
  const storing = useRef(Promise.resolve());
  const voice = useVoiceInput({
    onFinal(text) {
      if (!closed.current) {
        const editor = editorRef.current;
        if (editor) editor.insertTranscript(text);
        else latest.current.append(text);
        return;
      }
      const reopened = openEditors.get(id);
      if (reopened) return reopened(text);
      const { saved, patch } = latest.current;
      storing.current = storing.current
        .then(() => appendToStoredMemo({ id, saved, patch }, text))
        .catch((error: unknown) => console.error('[voice] 받아쓴 내용 저장 실패:', error));
    },
  });
  useEffect(() => {
    const append = (text: string) => latest.current.append(text);
    openEditors.set(id, append);
    return () => {
      closed.current = true;
      if (openEditors.get(id) === append) openEditors.delete(id);
    };
  }, [id]);

  useEffect(() => {
    editorRef.current?.setVoiceGhost(voice.listening ? voice.interim || '듣는 중…' : '');
  }, [voice.listening, voice.interim]);
  useEffect(() => {
    if (voice.error) notify(voice.error);
  }, [voice.error]);
  useEffect(() => {
    if (voice.autoStopped) notify(DICTATION_AUTO_STOPPED);
  }, [voice.autoStopped]);

  /**
   * For a new memo closing empty: null when no transcription of it runs (it
   * can go now); else answers, once its last words are stored, whether it is
   * still empty with no editor of it open again.
   */
  const emptyAfterLastWords = (): Promise<boolean> | null => {
    if (!voice.running()) return null;
    return voice
      .ended()
      .then(() => storing.current)
      .then(async () => {
        if (openEditors.has(id)) return false;
        try {
          const stored = await dataApi.getProjectItem(id);
          return !stored.title.trim() && !stored.content.trim();
        } catch {
          return false; // gone already
        }
      });
  };

  const click = async () => {
    if (voice.listening) {
      voice.stop();
      return;
    }
    if (!(await isSttConfigured())) {
      notify(DICTATION_KEY_MISSING);
      return;
    }
    voice.start();
  };

  return { listening: voice.listening, click, emptyAfterLastWords };
}
