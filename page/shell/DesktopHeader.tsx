// The desktop frame's header: the title block (back to home), the global
// search's place, and the buttons on the right.
import { CircleHelp, MessageSquarePlus, Settings } from 'lucide-react';
import type { ReactNode } from 'react';
import { AppGlyph } from './AppGlyph';
import { isNativeShell } from './platformFlags';

interface DesktopHeaderProps {
  searchBox: ReactNode;
  onHome(): void;
  onOpenFeedback(): void;
  onToggleHelp(): void;
  onToggleSettings(): void;
}

export function DesktopHeader({ searchBox, onHome, onOpenFeedback, onToggleHelp, onToggleSettings }: DesktopHeaderProps) {
  return (
    <header className="memo-view-header">
      <button type="button" className="memo-view-title" title="홈 화면" onClick={onHome}>
        <AppGlyph />
        <h1>닐크노트</h1>
      </button>
      <div className="memo-view-search-slot">{searchBox}</div>
      {isNativeShell && (
        <button type="button" className="task-header-settings" title="기능 추가·수정 요청하기" onClick={onOpenFeedback}>
          <MessageSquarePlus size={18} />
        </button>
      )}
      <button type="button" className="task-header-settings" title="도움말 (F1)" onClick={onToggleHelp}>
        <CircleHelp size={18} />
      </button>
      {isNativeShell && (
        <button type="button" className="task-header-settings" title="설정" onClick={onToggleSettings}>
          <Settings size={18} />
        </button>
      )}
    </header>
  );
}
