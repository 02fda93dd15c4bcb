// The voice memo's dialog: it listens from the moment it opens, shows what
// has been transcribed so far and hands every final piece to its owner.
import { Mic, Pause, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { appendWithSpace } from '../editor/textEdits';
import { useFocusTrap } from '../focus/useFocusTrap';
import { useVoiceInput } from './useVoiceInput';
import './voice.css';

export interface VoiceMemoModalProps {
  onAppend(text: string): void;
  onClose(): void;
}

export function VoiceMemoModal({ onAppend, onClose }: VoiceMemoModalProps) {
  const [transcript, setTranscript] = useState('');
  const voice = useVoiceInput({
    onFinal(text) {
      setTranscript((current) => appendWithSpace(current, text));
      onAppend(text);
    },
  });
  const dialogRef = useFocusTrap<HTMLDivElement>();
  const bodyRef = useRef<HTMLDivElement>(null);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    dialogRef.current?.focus();
    voice.start();
  }, []);

  useEffect(() => {
    const body = bodyRef.current;
    if (body) body.scrollTop = body.scrollHeight;
  }, [transcript, voice.interim]);

  const close = () => {
    voice.stop();
    onClose();
  };

  const shown = voice.interim || (voice.listening ? '듣는 중…' : '');
  const pausedNote =
    !shown && !voice.error && (voice.autoStopped || transcript === '')
      ? voice.autoStopped
        ? '15초 동안 전사된 내용이 없어 자동으로 일시정지했습니다 — 재개를 누르면 다시 듣습니다'
        : '일시정지됨 — 재개를 누르면 다시 듣습니다'
      : null;

  return (
    <div
      className="task-modal-overlay voice-memo-overlay"
      onPointerDown={(event) => {
        event.stopPropagation();
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        className="task-modal voice-memo-modal"
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        ref={dialogRef}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          event.stopPropagation();
          close();
        }}
      >
        <div className="task-modal-header">
          <Mic size={16} />
          <span className="voice-memo-title">음성 메모</span>
          <button type="button" className="task-modal-close" title="닫기" onClick={close}>
            <X size={16} />
          </button>
        </div>
        <div className="voice-memo-body" ref={bodyRef}>
          {transcript && <div className="voice-memo-final">{transcript}</div>}
          {shown && <div className="voice-memo-interim">{shown}</div>}
          {pausedNote && <div className="voice-memo-interim">{pausedNote}</div>}
        </div>
        {voice.error && <div className="voice-memo-error">{voice.error}</div>}
        <div className="task-detail-actions voice-memo-actions">
          <span className={voice.listening ? 'voice-memo-status recording' : 'voice-memo-status'}>
            <span className="voice-memo-dot" />
            {voice.listening ? '듣는 중' : '일시정지'}
          </span>
          <button type="button" className="task-save-btn" onClick={voice.toggle}>
            {voice.listening ? <Pause size={13} /> : <Mic size={13} />}
            {voice.listening ? '일시정지' : '재개'}
          </button>
          <button type="button" className="task-save-btn voice-memo-done" onClick={close}>
            완료
          </button>
        </div>
      </div>
    </div>
  );
}
