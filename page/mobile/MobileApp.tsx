// The mobile layout: a stack of full-screen screens over a bottom tab bar.
// The platform's back pops the stack; failures of every screen show in one
// banner at the top.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { assignFolderColors } from '../board/folderColors';
import { dataApi, type Project } from '../data/dataApi';
import { applyMarkdownColors } from '../data/markdownColors';
import { useErrorToast } from '../shell/errorToast';
import { firstScreenShown } from '../shell/firstScreen';
import { applyTheme } from '../shell/theme';
import { subscribeDataChanged } from '../vault/dataChanged';
import { useErrorBanner } from './errorBanner';
import { MobileTabBar } from './MobileTabBar';
import { MobileNoteEditor } from './MobileNoteEditor';
import { useNavStack, type ScreenDescriptor } from './navStack';
import { MobileChatScreen } from './screens/MobileChatScreen';
import { MobileFoldersScreen } from './screens/MobileFoldersScreen';
import { MobileHomeScreen } from './screens/MobileHomeScreen';
import { MobileNotesScreen } from './screens/MobileNotesScreen';
import { MobileSearchScreen } from './screens/MobileSearchScreen';
import { MobileSettingsScreen } from './screens/MobileSettingsScreen';
import { MobileSettingsSection } from './screens/MobileSettingsSection';
import { useViewportProperties } from './viewportInsets';
import '../shell/palette.css';
import './mobile.css';

const isAndroid = /android/i.test(globalThis.navigator?.userAgent ?? '');

export interface MobileNavigation {
  openFolder(projectId: number): void;
  openItem(projectId: number, itemId: number, fresh?: boolean): void;
  push(screen: ScreenDescriptor): void;
  back(): void;
  onError(error: unknown): void;
}

export function MobileApp() {
  const nav = useNavStack({ name: 'home' });
  const [folders, setFolders] = useState<Project[]>([]);
  const [bannerText, report, withdraw] = useErrorBanner();
  // Panels shared with the desktop report through its toast; the banner shows those too.
  const toastText = useErrorToast();
  useViewportProperties(isAndroid);

  const loadFolders = useCallback(() => {
    dataApi
      .getProjects()
      .then(({ projects }) => setFolders(projects), report)
      .finally(firstScreenShown);
  }, [report]);

  useEffect(() => {
    dataApi.getAppSettings().then(
      (settings) => applyTheme(settings),
      () => applyMarkdownColors({}),
    );
    return subscribeDataChanged(loadFolders);
  }, [loadFolders]);

  // Screens below the top do not see the changes made above them: folder counts are read again on each change of screen.
  useEffect(loadFolders, [nav.top, loadFolders]);

  const colors = useMemo(() => assignFolderColors(folders), [folders]);
  const { push, pop } = nav;
  const navigation = useMemo<MobileNavigation>(
    () => ({
      openFolder: (projectId) => push({ name: 'notes', projectId }),
      openItem: (projectId, itemId, fresh) => push({ name: 'note', projectId, itemId, ...(fresh ? { fresh } : {}) }),
      push,
      back: pop,
      onError: report,
    }),
    [push, pop, report],
  );

  const renderScreen = (screen: ScreenDescriptor, active: boolean) => {
    switch (screen.name) {
      case 'home':
        return <MobileHomeScreen nav={navigation} />;
      case 'folders':
        return <MobileFoldersScreen folders={folders} colors={colors} nav={navigation} reload={loadFolders} />;
      case 'notes':
        return (
          <MobileNotesScreen
            folder={folders.find((folder) => folder.id === screen.projectId)}
            color={colors.get(screen.projectId)}
            projectId={screen.projectId}
            active={active}
            nav={navigation}
          />
        );
      case 'note':
        return (
          <MobileNoteEditor
            itemId={screen.itemId}
            accent={colors.get(screen.projectId)}
            fresh={screen.fresh ?? false}
            onBack={pop}
            onError={report}
            onErrorGone={withdraw}
          />
        );
      case 'search':
        return <MobileSearchScreen colors={colors} nav={navigation} />;
      case 'settings':
        return <MobileSettingsScreen nav={navigation} />;
      case 'settings-section':
        return <MobileSettingsSection section={screen.section} nav={navigation} />;
      case 'chat':
        return <MobileChatScreen nav={navigation} onDataChanged={loadFolders} />;
    }
  };

  const banner = bannerText ?? toastText;
  const topIndex = nav.stack.length - 1;

  return (
    <div className="mobile-app">
      <div className="m-safe-strip" />
      {banner && (
        <div className="m-banner" role="alert">
          {banner}
        </div>
      )}
      {/* Screens below the top stay mounted, hidden, until they are popped. */}
      {nav.stack.map((screen, index) => (
        <main
          className="m-screen"
          key={`${index}:${screen.name}`}
          data-screen={screen.name}
          hidden={index !== topIndex}
        >
          {renderScreen(screen, index === topIndex)}
        </main>
      ))}
      {nav.stack.length === 1 && <MobileTabBar active={nav.top.name} onSelect={nav.replaceRoot} />}
    </div>
  );
}
