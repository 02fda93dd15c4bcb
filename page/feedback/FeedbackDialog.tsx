// The feature-request dialog. The inspector button hides the dialog (its text
// and caret stay) while the screen inspector inserts area tags at the caret.
import { Crosshair, Loader2, MessageSquarePlus, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useFocusTrap } from '../focus/useFocusTrap';
import { FEEDBACK_MAX_CHARS, insertAtSelection } from './feedbackText';
import { screenTag } from './screenAreas';
import { sendFeedback } from './sendFeedback';
import { UiInspectorOverlay } from './UiInspectorOverlay';
import './feedback.css';

const CLOSE_AFTER_SENT_MS = 1500;

export function FeedbackDialog({ onClose }: { onClose(): void }) {
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState('');
  const [inspecting, setInspecting] = useState(false);
  const backdrop = useFocusTrap<HTMLDivElement>();
  const field = useRef<HTMLTextAreaElement>(null);
  // Picks arrive faster than renders; the caret the next pick uses is kept here.
  const latest = useRef({ text: '', start: 0, end: 0 });
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => field.current?.focus(), []);

  // Escape closes this dialog only, not the help or settings beneath it.
  useEffect(() => {
    if (inspecting) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      closeRef.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [inspecting]);

  useEffect(() => {
    if (!sent) return;
    const timer = setTimeout(() => closeRef.current(), CLOSE_AFTER_SENT_MS);
    return () => clearTimeout(timer);
  }, [sent]);

  const remember = () => {
    const area = field.current;
    if (area) latest.current = { text: area.value, start: area.selectionStart, end: area.selectionEnd };
  };

  const openInspector = () => {
    remember();
    setInspecting(true);
  };

  const closeInspector = () => {
    setInspecting(false);
    requestAnimationFrame(() => {
      const area = field.current;
      if (!area) return;
      area.focus();
      area.setSelectionRange(latest.current.start, latest.current.end);
    });
  };

  const insertTag = (label: string) => {
    const { text: before, start, end } = latest.current;
    const { text: next, caret } = insertAtSelection(before, start, end, screenTag(label));
    latest.current = { text: next, start: caret, end: caret };
    setText(next);
  };

  const send = async () => {
    if (text.trim() === '' || sending || sent) return;
    setSending(true);
    setError('');
    try {
      await sendFeedback(text);
      setSent(true);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setSending(false);
    }
  };

  return (
    <>
      <div ref={backdrop} className="feedback-backdrop" hidden={inspecting} onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
        <div className="feedback-dialog" role="dialog" aria-label="기능 추가·수정 요청">
          <div className="feedback-head">
            <MessageSquarePlus size={18} />
            <h3>기능 추가·수정 요청</h3>
            {!sent && (
              <button type="button" className="feedback-icon-btn" title="화면 영역 이름 찾기" onClick={openInspector}>
                <Crosshair size={16} />
              </button>
            )}
            <button type="button" className="feedback-icon-btn" title="닫기" onClick={onClose}>
              <X size={16} />
            </button>
          </div>
          {sent ? (
            <p className="feedback-sent">전송되었습니다. 소중한 의견 감사합니다!</p>
          ) : (
            <div className="feedback-body">
              <p className="feedback-note">추가되었으면 하는 기능이나 고쳐야 할 점을 자유롭게 적어주세요.</p>
              <textarea
                ref={field}
                className="feedback-text"
                value={text}
                maxLength={FEEDBACK_MAX_CHARS}
                placeholder="예: 카드에 태그를 붙일 수 있으면 좋겠어요 / 검색 결과가 이상하게 나와요"
                onChange={(event) => {
                  setText(event.target.value);
                  latest.current = { text: event.target.value, start: event.target.selectionStart, end: event.target.selectionEnd };
                }}
                onSelect={remember}
              />
              {error && <div className="feedback-error">{error}</div>}
              <div className="feedback-footer">
                <span className="feedback-counter">{`${text.length}/${FEEDBACK_MAX_CHARS}`}</span>
                <button type="button" className="feedback-send" disabled={sending || text.trim() === ''} onClick={() => void send()}>
                  {sending && <Loader2 size={14} className="feedback-spinner" />}
                  보내기
                </button>
              </div>
            </div>
          )}
        </div>
      </div>
      {inspecting && <UiInspectorOverlay onPick={insertTag} onDone={closeInspector} onCancel={closeInspector} />}
    </>
  );
}
