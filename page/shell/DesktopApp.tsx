// The whole window of the desktop layout: header, folder sidebar and a main
// area that shows exactly one thing, with the confirmation dialogs and the
// error toast above. It owns the folder list and the selection; folder
// changes go through the data API and are followed by a reload. The board
// (with the card editor and its code editor), the settings page and the
// chat load as their own scripts, so the first frame of the window needs
// only the frame's.
import { FolderKanban } from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { assignFolderColors } from '../board/folderColors';
import { pruneBoardLastViews } from '../board/boardLastView';
import { loadOrderColumns } from '../board/boardStorage';
import { readFolderAhead } from '../data/folderRead';
import type { SearchResultItem } from '../ai/itemSearch';
import { ChatLauncher } from '../ai/chat/ChatLauncher';
import { analyzeQuery } from '../ai/lazyCalls';
import { dataApi, type Project } from '../data/dataApi';
import { applyMarkdownColors } from '../data/markdownColors';
import { HelpDialog } from '../help/HelpDialog';
import { HomeDashboard } from '../home';
import { selectAllInActiveEditor } from '../editor/activeEditor';
import { GlobalSearch } from '../search/globalSearch';
import { GlobalSearchBox } from '../search/GlobalSearchBox';
import { GlobalSearchModal } from '../search/GlobalSearchModal';
import { useSearchModalOpen } from '../search/useGlobalSearchState';
import { subscribeDataChanged } from '../vault/dataChanged';
import { useConfirmStack } from './confirm';
import { ConfirmStack } from './ConfirmStack';
import { DesktopHeader } from './DesktopHeader';
import { ErrorToast } from './ErrorToast';
import { showErrorToast } from './errorToast';
import { installFileDropGuard } from './fileDropGuard';
import { FolderHeader } from './FolderHeader';
import { firstScreenDrawn, firstScreenShown } from './firstScreen';
import { takeFirstFolders } from './firstFolders';
import { isEditableTarget } from './keys';
import { isNativeShell } from './platformFlags';
import { lazyScript, useLazyModule } from '../platform/lazyScript';
import { BoardRequests } from './boardRequests';
import { applyTheme } from './theme';
import { frameShortcut } from './shortcuts';
import { FolderSidebar } from './sidebar/FolderSidebar';
import { readSelectedFolder, writeSelectedFolder } from './storedSelection';
import { readClipboardText } from './clipboardText';
import './palette.css';
import './DesktopApp.css';
import '../search/GlobalSearch.css';

type MainView = 'loading' | 'help' | 'settings' | 'home' | 'folder' | 'empty';

const folderBoardScript = lazyScript('board', () => import('./FolderBoard'));
const SettingsPage = lazy(() => import('./SettingsPage').then((module) => ({ default: module.SettingsPage })));
const FeedbackDialog = lazy(() => import('../feedback/FeedbackDialog').then((module) => ({ default: module.FeedbackDialog })));

/**
 * Once the first screen is drawn and the window is idle, fetches the board's
 * script and warms the cards' markdown previews, so opening a folder waits for
 * nothing. Not sooner: compiling the board's script holds the window's thread
 * for tens of milliseconds, which the folder list would wait for.
 */
function preloadBoardWhenIdle(): () => void {
  let stopped = false;
  let idle: number | undefined;
  let stopWarming: (() => void) | undefined;
  void firstScreenDrawn().then(() => {
    if (stopped) return;
    idle = requestIdleCallback(
      () => {
        folderBoardScript.preload();
        void import('../board/cardPreview').then((module) => {
          if (!stopped) stopWarming = module.warmCardPreviews();
        });
      },
      { timeout: 2000 },
    );
  });
  return () => {
    stopped = true;
    if (idle !== undefined) cancelIdleCallback(idle);
    stopWarming?.();
  };
}

/** The remembered folder while it is still in the list, else the first. */
function openingSelection(list: readonly Project[]): number | null {
  const stored = readSelectedFolder();
  return list.some((folder) => folder.id === stored) ? stored : (list[0]?.id ?? null);
}

export function DesktopApp() {
  // Read by the boot, so that the first render shows the list; undefined when this layout loads it.
  const [firstFolders] = useState(takeFirstFolders);
  const [folders, setFolders] = useState<Project[]>(firstFolders ?? []);
  const [foldersLoading, setFoldersLoading] = useState(firstFolders === undefined);
  const [selectedId, setSelectedId] = useState(() => (firstFolders ? openingSelection(firstFolders) : null));
  const [homeShown, setHomeShown] = useState(true);
  const [helpOpen, setHelpOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [focusItemId, setFocusItemId] = useState<number | null>(null);
  const [cardHoverId, setCardHoverId] = useState<number | null>(null);
  const [chatChanges, setChatChanges] = useState(0);
  const confirmOpen = useConfirmStack().length > 0;
  const [search] = useState(
    () => new GlobalSearch({ search: dataApi.searchProjectItems, analyzeQuery, showError: showErrorToast }),
  );
  const searchModalOpen = useSearchModalOpen(search);
  // Ctrl+N and Ctrl+T for the board of the folder shown, also while that board is still coming.
  const [boardRequests] = useState(() => new BoardRequests());

  useEffect(preloadBoardWhenIdle, []);

  // The home's calendar and lists come in the frame after the folder list:
  // drawn with it, they held the sidebar's first frame back by tens of ms.
  const [homeDrawable, setHomeDrawable] = useState(false);
  useEffect(() => {
    let live = true;
    void firstScreenDrawn().then(() => live && setHomeDrawable(true));
    return () => {
      live = false;
    };
  }, []);

  const loadFolders = useCallback(async (): Promise<Project[]> => {
    try {
      const { projects } = await dataApi.getProjects();
      setFolders(projects);
      return projects;
    } catch (error) {
      showErrorToast(error);
      setFolders([]);
      return [];
    } finally {
      setFoldersLoading(false);
    }
  }, []);

  useEffect(() => {
    void (firstFolders ? Promise.resolve(firstFolders) : loadFolders()).then((list) => {
      pruneBoardLastViews(list.map((folder) => folder.id));
      // A list read by the boot had its selection chosen with it.
      if (!firstFolders) setSelectedId(openingSelection(list));
    });
    dataApi.getAppSettings().then(
      (settings) => applyTheme(settings),
      () => applyMarkdownColors({}),
    );
    const stopReloads = subscribeDataChanged(() => void loadFolders());
    const removeDropGuard = installFileDropGuard();
    return () => {
      stopReloads();
      removeDropGuard();
    };
  }, [loadFolders, firstFolders]);

  useEffect(() => {
    if (selectedId !== null) writeSelectedFolder(selectedId);
  }, [selectedId]);

  useEffect(() => {
    if (!foldersLoading) firstScreenShown();
  }, [foldersLoading]);

  // The folder whose board is shown; opening another starts reading its cards at once.
  const shownFolder = useRef<number | null>(null);
  const openFolder = useCallback((id: number) => {
    if (shownFolder.current !== id) readFolderAhead(id, loadOrderColumns());
    setSettingsOpen(false);
    setHelpOpen(false);
    setHomeShown(false);
    setSelectedId(id);
  }, []);

  // Navigating to a folder, and to one of its cards when an item is given.
  const navigateTo = useCallback(
    (folderId: number, itemId?: number) => {
      openFolder(folderId);
      if (itemId !== undefined) setFocusItemId(itemId);
    },
    [openFolder],
  );
  const openSearchItem = (row: SearchResultItem) => {
    search.closeAll();
    navigateTo(row.project_id, row.id);
  };
  const openSearchFolder = (folderId: number) => {
    search.closeAll();
    navigateTo(folderId);
  };

  const showHome = useCallback(() => {
    setSettingsOpen(false);
    setHelpOpen(false);
    setHomeShown(true);
  }, []);

  const closeHelp = useCallback(() => setHelpOpen(false), []);
  const closeFeedback = useCallback(() => setFeedbackOpen(false), []);

  const clickRow = (folder: Project, toggleChildren: (() => void) | null) => {
    const overlayWasOpen = settingsOpen || helpOpen;
    setSettingsOpen(false);
    setHelpOpen(false);
    if (folder.id !== selectedId) {
      setHomeShown(false);
      setSelectedId(folder.id);
    } else if (homeShown) {
      setHomeShown(false);
    } else if (!overlayWasOpen && toggleChildren) {
      toggleChildren();
    }
  };

  const afterDelete = async () => {
    const list = await loadFolders();
    setSelectedId((current) => (current !== null && list.some((folder) => folder.id === current) ? current : (list[0]?.id ?? null)));
  };

  // One window-level key listener; it reads the latest state through a ref.
  const overlays = { settings: settingsOpen, help: helpOpen, feedback: feedbackOpen, search: searchModalOpen, confirm: confirmOpen };
  const keyState = useRef(overlays);
  keyState.current = overlays;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const shortcut = frameShortcut(event, keyState.current, isEditableTarget(event.target));
      switch (shortcut) {
        case 'openHelp':
          event.preventDefault();
          setSettingsOpen(false);
          setHelpOpen(true);
          break;
        case 'closeSettings':
          setSettingsOpen(false);
          break;
        case 'selectAll':
          if (selectAllInActiveEditor()) event.preventDefault();
          break;
        case 'newMemo':
          event.preventDefault();
          boardRequests.request(boardRequests.shownFolder(), { kind: 'memo' });
          break;
        case 'newTodo': {
          event.preventDefault();
          const folder = boardRequests.shownFolder();
          void readClipboardText().then((text) => boardRequests.request(folder, { kind: 'todo', clipboard: text }));
          break;
        }
        case 'openSearch':
          event.preventDefault();
          search.openModal();
          break;
        default:
          break;
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [search, boardRequests]);

  const colors = useMemo(() => assignFolderColors(folders), [folders]);
  const selectedFolder = folders.find((folder) => folder.id === selectedId);
  const view: MainView = foldersLoading
    ? 'loading'
    : helpOpen
      ? 'help'
      : isNativeShell && settingsOpen
        ? 'settings'
        : homeShown
          ? homeDrawable
            ? 'home'
            : 'loading'
          : selectedFolder
            ? 'folder'
            : 'empty';
  // Fetched here when a folder is shown before the preload brought the board.
  const FolderBoard = useLazyModule(folderBoardScript, view === 'folder', showErrorToast)?.FolderBoard;
  shownFolder.current = view === 'folder' && FolderBoard ? selectedId : null;
  // Before any key can come after this render, and before the board's own registration.
  useLayoutEffect(() => boardRequests.show(view === 'folder' ? selectedId : null), [boardRequests, view, selectedId]);

  return (
    <div className="desktop-app">
      <DesktopHeader
        searchBox={<GlobalSearchBox search={search} onOpenItem={openSearchItem} onOpenFolder={openSearchFolder} />}
        onHome={showHome}
        onOpenFeedback={() => setFeedbackOpen(true)}
        onToggleHelp={() => {
          setSettingsOpen(false);
          setHelpOpen((open) => !open);
        }}
        onToggleSettings={() => {
          if (settingsOpen) {
            setSettingsOpen(false);
          } else {
            setHelpOpen(false);
            setSettingsOpen(true);
          }
        }}
      />
      <div className="task-body">
        <FolderSidebar
          folders={folders}
          colors={colors}
          selectedId={selectedId}
          homeShown={homeShown}
          arrowKeysBlocked={settingsOpen || helpOpen || feedbackOpen || confirmOpen || searchModalOpen}
          cardHoverId={cardHoverId}
          showFolders={setFolders}
          reloadFolders={loadFolders}
          afterDelete={afterDelete}
          openFolder={openFolder}
          showHome={showHome}
          clickRow={clickRow}
        />
        <main className="task-main" data-view={view}>
          {view === 'loading' && <div className="task-loading">불러오는 중...</div>}
          {view === 'help' && <HelpDialog onClose={closeHelp} />}
          {view === 'settings' && (
            <Suspense fallback={null}>
              <SettingsPage onClose={() => setSettingsOpen(false)} />
            </Suspense>
          )}
          {view === 'home' && (
            <HomeDashboard onOpenItem={navigateTo} />
          )}
          {view === 'folder' && selectedFolder && (
            <>
              <FolderHeader key={selectedFolder.id} folder={selectedFolder} onRenamed={() => void loadFolders()} />
              {FolderBoard && (
                <FolderBoard
                  key={`board-${selectedFolder.id}`}
                  folder={selectedFolder}
                  color={colors.get(selectedFolder.id) ?? null}
                  folders={folders}
                  folderColors={colors}
                  onOpenItem={navigateTo}
                  focusItemId={focusItemId}
                  onFocusConsumed={() => setFocusItemId(null)}
                  reloadFolders={loadFolders}
                  onCardHover={setCardHoverId}
                  onRegisterCreate={(create) => boardRequests.registerCreate(create)}
                  reloadToken={chatChanges}
                  onRegisterClipboardTodo={(generate) => boardRequests.registerClipboardTodo(generate)}
                />
              )}
            </>
          )}
          {view === 'empty' && (
            <div className="task-empty">
              <FolderKanban size={40} />
              <p className="task-empty-title">아직 폴더가 없습니다</p>
              <p className="task-empty-hint">왼쪽 사이드바에서 새 폴더를 만들어 시작하세요.</p>
            </div>
          )}
        </main>
      </div>
      {feedbackOpen && (
        <Suspense fallback={null}>
          <FeedbackDialog onClose={closeFeedback} />
        </Suspense>
      )}
      <GlobalSearchModal search={search} onOpenItem={openSearchItem} onOpenFolder={openSearchFolder} />
      <ChatLauncher
        onOpenFolder={navigateTo}
        onOpenItem={(item) => navigateTo(item.project_id, item.id)}
        onDataChanged={() => {
          void loadFolders();
          setChatChanges((count) => count + 1);
        }}
      />
      <ConfirmStack />
      <ErrorToast />
    </div>
  );
}
