// The help page in the main area: the chapter menu on the left and the
// chosen chapter, rendered through the sanitising markdown path, on the
// right. It always opens on the first chapter; Escape closes it. The
// markdown renderer loads as its own script when the help first opens.
import { BookOpen, X } from 'lucide-react';
import { lazy, Suspense, useEffect, useState } from 'react';
import { HELP_CHAPTERS } from './helpChapters';
import '../shell/SettingsPage.css';
import './HelpDialog.css';

const MarkdownView = lazy(() => import('../editor/MarkdownView').then((module) => ({ default: module.MarkdownView })));

export function HelpDialog({ onClose }: { onClose(): void }) {
  const [chosen, setChosen] = useState(0);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  return (
    <section className="help-page">
      <div className="task-settings-header">
        <BookOpen size={18} />
        <h2>도움말</h2>
        <button type="button" className="task-settings-close" title="닫기" onClick={onClose}>
          <X size={18} />
        </button>
      </div>
      <div className="help-body">
        <nav className="help-menu">
          {HELP_CHAPTERS.map((chapter, index) => (
            <button
              key={chapter.id}
              type="button"
              className={`help-menu-item${index === chosen ? ' active' : ''}`}
              aria-current={index === chosen ? 'page' : undefined}
              onClick={() => setChosen(index)}
            >
              {chapter.title}
            </button>
          ))}
        </nav>
        {/* Keyed by chapter, so a new chapter starts from its top. */}
        <div key={chosen} className="help-text">
          <Suspense fallback={null}>
            <MarkdownView className="help-markdown" text={HELP_CHAPTERS[chosen].text} />
          </Suspense>
        </div>
      </div>
    </section>
  );
}
