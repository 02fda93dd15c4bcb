// Dictation into a memo's editor: each final piece goes in at the cursor,
// the words still being recognised show as ghost text there, and voice
// errors and the automatic pause reach the editor's message line.
import { useEffect, type RefObject } from 'react';
import type { MarkdownEditorHandle } from '../editor';
import { useVoiceInput } from '../voice/useVoiceInput';
import { isSttConfigured } from '../voice/sttKey';

export const DICTATION_KEY_MISSING = '음성 입력을 쓰려면 설정 > AI 설정 탭의 "음성" 그룹에 OpenAI API 키를 등록하세요';
export const DICTATION_AUTO_STOPPED = '15초 동안 전사된 내용이 없어 음성 입력을 자동으로 일시정지했습니다';

export function useDictation(
  editorRef: RefObject<MarkdownEditorHandle | null>,
  /** Takes a final piece when no editor is mounted. */
  append: (text: string) => void,
  /** Shows a message for 5 seconds. */
  notify: (text: string) => void,
) {
  const voice = useVoiceInput({
    onFinal(text) {
      const editor = editorRef.current;
      if (editor) editor.insertTranscript(text);
      else append(text);
    },
  });

  useEffect(() => {
    editorRef.current?.setVoiceGhost(voice.listening ? voice.interim || '듣는 중…' : '');
  }, [voice.listening, voice.interim]);
  useEffect(() => {
    if (voice.error) notify(voice.error);
  }, [voice.error]);
  useEffect(() => {
    if (voice.autoStopped) notify(DICTATION_AUTO_STOPPED);
  }, [voice.autoStopped]);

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

  return { listening: voice.listening, click };
}
