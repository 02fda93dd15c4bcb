// The bottom tab bar, shown only while one screen is stacked.
import { Folder, House, MessageCircle, Search, Settings, type LucideIcon } from 'lucide-react';
import type { ScreenDescriptor } from './navStack';

type TabName = 'home' | 'folders' | 'search' | 'chat' | 'settings';

export const MOBILE_TABS: readonly { name: TabName; label: string; icon: LucideIcon }[] = [
  { name: 'home', label: '홈', icon: House },
  { name: 'folders', label: '폴더', icon: Folder },
  { name: 'search', label: '검색', icon: Search },
  { name: 'chat', label: '채팅', icon: MessageCircle },
  { name: 'settings', label: '설정', icon: Settings },
];

export interface MobileTabBarProps {
  active: ScreenDescriptor['name'];
  onSelect(screen: ScreenDescriptor): void;
}

export function MobileTabBar({ active, onSelect }: MobileTabBarProps) {
  return (
    <nav className="m-tabbar">
      {MOBILE_TABS.map(({ name, label, icon: Icon }) => (
        <button
          key={name}
          type="button"
          className={`m-tab${active === name ? ' active' : ''}`}
          data-tab={name}
          onClick={() => onSelect({ name })}
        >
          <Icon size={20} />
          <span>{label}</span>
        </button>
      ))}
    </nav>
  );
}
