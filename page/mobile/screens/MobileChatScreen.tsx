// The AI chat on its own screen: the chat widget in its full-screen form under the screen's header.
import { ChatWidget } from '../../ai/chat/ChatWidget';
import type { MobileNavigation } from '../MobileApp';
import { MobileHeader } from '../MobileHeader';

export function MobileChatScreen({ nav, onDataChanged }: { nav: MobileNavigation; onDataChanged(): void }) {
  return (
    <>
      <MobileHeader title="AI 채팅" />
      <div className="m-chat">
        <ChatWidget
          fullscreen
          onOpenFolder={nav.openFolder}
          onOpenItem={(item) => nav.openItem(item.project_id, item.id)}
          onDataChanged={onDataChanged}
        />
      </div>
    </>
  );
}
