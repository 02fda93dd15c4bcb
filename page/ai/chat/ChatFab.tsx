// The chat's floating button, which opens and closes its panel.
import { MessageCircle, X } from 'lucide-react';

export function ChatFab({ open, onClick }: { open: boolean; onClick(): void }) {
  return (
    <button type="button" className="task-chat-fab" title={open ? '채팅 닫기' : 'AI 채팅'} onClick={onClick}>
      {open ? <X size={20} /> : <MessageCircle size={20} />}
    </button>
  );
}
