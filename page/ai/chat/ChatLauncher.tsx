// The desktop's chat until its button is first pressed: only the button. The
// chat itself (its turns, prompts and answer rendering) loads as its own
// script then, so the window's start neither parses nor holds it.
import { lazy, Suspense, useState } from 'react';
import { ChatFab } from './ChatFab';
import type { ChatWidgetProps } from './ChatWidget';
import './ChatWidget.css';

const ChatWidget = lazy(() => import('./ChatWidget').then((module) => ({ default: module.ChatWidget })));

export function ChatLauncher(props: Omit<ChatWidgetProps, 'fullscreen' | 'initiallyOpen'>) {
  const [pressed, setPressed] = useState(false);
  const button = (
    <div className="task-chat-widget">
      <ChatFab open={false} onClick={() => setPressed(true)} />
    </div>
  );
  if (!pressed) return button;
  return (
    <Suspense fallback={button}>
      <ChatWidget {...props} initiallyOpen />
    </Suspense>
  );
}
