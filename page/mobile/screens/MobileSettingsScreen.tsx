// The settings list: one row per section, and the version and build time below.
import { Bot, ChevronRight, Palette, RefreshCw, Search, type LucideIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { getVersion } from '../../platform/app';
import { BUILD_TIME, settingsFooter } from '../buildTime';
import type { MobileNavigation } from '../MobileApp';
import { MobileHeader } from '../MobileHeader';
import type { MobileSettingsSectionName } from '../navStack';

export const MOBILE_SETTINGS_SECTIONS: readonly { section: MobileSettingsSectionName; label: string; icon: LucideIcon }[] = [
  { section: 'ai', label: 'AI 설정', icon: Bot },
  { section: 'search', label: '검색 설정', icon: Search },
  { section: 'format', label: '서식 · 테마', icon: Palette },
  { section: 'sync', label: '동기화', icon: RefreshCw },
];

export const MOBILE_SECTION_TITLES: Readonly<Record<MobileSettingsSectionName, string>> = Object.fromEntries(
  MOBILE_SETTINGS_SECTIONS.map(({ section, label }) => [section, label]),
) as Record<MobileSettingsSectionName, string>;

/** Debugging switches of earlier builds; nothing reads them any more. */
const RETIRED_STORAGE_KEYS = ['zq_inset_debug', 'zq_chat_debug'];

export function MobileSettingsScreen({ nav }: { nav: MobileNavigation }) {
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    try {
      for (const key of RETIRED_STORAGE_KEYS) localStorage.removeItem(key);
    } catch {
      // storage unavailable: nothing to remove
    }
    let live = true;
    getVersion().then(
      (value) => live && setVersion(value),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <>
      <MobileHeader title="설정" />
      <div className="m-scroll m-list">
        {MOBILE_SETTINGS_SECTIONS.map(({ section, label, icon: Icon }) => (
            <div
              key={section}
              className="m-row m-settings-row"
              data-section={section}
              onClick={() => nav.push({ name: 'settings-section', section })}
            >
              <Icon size={20} />
              <div className="m-row-text">
                <div className="m-row-title">{label}</div>
              </div>
              <ChevronRight size={18} className="m-arrow" />
            </div>
        ))}
        <p className="m-settings-footer">{settingsFooter(version, BUILD_TIME)}</p>
      </div>
    </>
  );
}
