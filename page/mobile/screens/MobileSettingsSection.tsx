// One settings section on its own screen, with the desktop's panels stacked to the full width.
import { AiProfilePanel } from '../../ai/settings/AiProfilePanel';
import { ThemeFormatPanel } from '../../shell/ThemeFormatPanel';
import { SyncSettingsPanel } from '../../sync/SyncSettingsPanel';
import type { MobileNavigation } from '../MobileApp';
import { MobileHeader } from '../MobileHeader';
import type { MobileSettingsSectionName } from '../navStack';
import { MobileSearchSettings } from './MobileSearchSettings';
import { MOBILE_SECTION_TITLES } from './MobileSettingsScreen';
import '../../shell/SettingsPage.css';
import '../../sync/syncPanels.css';

export function MobileSettingsSection({ section, nav }: { section: MobileSettingsSectionName; nav: MobileNavigation }) {
  return (
    <>
      <MobileHeader title={MOBILE_SECTION_TITLES[section]} onBack={nav.back} />
      <div className="m-scroll m-settings-section" data-section={section}>
        {section === 'ai' && <AiProfilePanel profile="utility" />}
        {section === 'search' && <MobileSearchSettings onError={nav.onError} />}
        {section === 'format' && <ThemeFormatPanel />}
        {section === 'sync' && <SyncSettingsPanel />}
      </div>
    </>
  );
}
