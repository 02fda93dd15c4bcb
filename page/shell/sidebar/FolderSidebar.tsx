// The folder tree on the left of the desktop frame: the line that creates a
// folder, the active folders nested by parent, then (below a divider) the
// done and archived ones. Folder changes go to the data API; the tree is
// rebuilt from the frame's next reload.
import { FolderPlus, PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { buildFolderTree, type FolderTree } from '../../board/folderTree';
import { dataApi, type Project } from '../../data/dataApi';
import { EmojiPicker } from '../emoji/EmojiPicker';
import { EmojiText } from '../emoji/EmojiText';
import { FOLDER_NAME_TIMING } from '../firstScreen';
import { showErrorToast } from '../errorToast';
import { insertIntoInput } from '../insertIntoInput';
import { isEditableTarget, isPlainPress } from '../keys';
import { arrowDecision } from './arrowKeys';
import { confirmAndDeleteFolder } from './deleteFolder';
import { FolderContextMenu } from './FolderContextMenu';
import { applyReorder, planReorder } from './reorder';
import { useFolderDrag, type RowDragProps } from './useFolderDrag';
import './FolderSidebar.css';

export const SIDEBAR_COLLAPSED_KEY = 'task_sidebar_collapsed';

function readNarrowed(): boolean {
  try {
    return globalThis.localStorage?.getItem(SIDEBAR_COLLAPSED_KEY) === '1';
  } catch {
    return false;
  }
}

function writeNarrowed(narrowed: boolean): void {
  try {
    globalThis.localStorage?.setItem(SIDEBAR_COLLAPSED_KEY, narrowed ? '1' : '0');
  } catch {
    // The width is then only remembered for this run.
  }
}

export interface FolderSidebarProps {
  folders: readonly Project[];
  colors: ReadonlyMap<number, string>;
  selectedId: number | null;
  homeShown: boolean;
  /** True while an overlay (settings, search, help, feedback, a confirm dialog) takes the arrow keys away. */
  arrowKeysBlocked: boolean;
  /** The folder under cards dragged off the board, where dropping moves them. */
  cardHoverId: number | null;
  /** Shows a new folder order at once, before it is written. */
  showFolders(folders: Project[]): void;
  reloadFolders(): Promise<unknown>;
  /** A deleted folder: reload, and select another when the selection went with it. */
  afterDelete(): Promise<unknown>;
  /** Close settings and help, leave home, select the folder. */
  openFolder(id: number): void;
  /** Close settings and help and show home. */
  showHome(): void;
  /** A click on a row; `toggleChildren` is given when the folder has children. */
  clickRow(folder: Project, toggleChildren: (() => void) | null): void;
}

const FALLBACK_COLOR = 'var(--accent-blue)';

export function FolderSidebar(props: FolderSidebarProps) {
  const { folders, colors, selectedId, homeShown, arrowKeysBlocked, showFolders, reloadFolders, openFolder } = props;
  const [narrowed, setNarrowed] = useState(readNarrowed);
  const [newName, setNewName] = useState('');
  const newNameInput = useRef<HTMLInputElement>(null);
  // A fold the user just made, shown until the next reload brings the stored flags.
  const [folded, setFolded] = useState<{ shownWith: readonly Project[]; ids: ReadonlySet<number> } | null>(null);
  const [menu, setMenu] = useState<{ folder: Project; x: number; y: number } | null>(null);
  const listRef = useRef<HTMLDivElement>(null);

  const tree = useMemo(() => buildFolderTree(folders), [folders]);
  const storedFolds = useMemo(() => new Set(folders.filter((folder) => folder.collapsed).map((folder) => folder.id)), [folders]);
  const collapsed = folded?.shownWith === folders ? folded.ids : storedFolds;

  const fail = (error: unknown) => showErrorToast(error);

  const createFolder = async (name: string, parentId: number | null) => {
    try {
      const created = await dataApi.createProject(parentId === null ? { name } : { name, parent_id: parentId });
      await reloadFolders();
      openFolder(created.id);
      return true;
    } catch (error) {
      fail(error);
      return false;
    }
  };

  const toggleCollapsed = (id: number) => {
    const collapse = !collapsed.has(id);
    const next = new Set(collapsed);
    if (collapse) next.add(id);
    else next.delete(id);
    setFolded({ shownWith: folders, ids: next });
    dataApi
      .updateProject(id, { collapsed: collapse })
      .then(() => reloadFolders())
      .catch(fail);
  };

  const deleteFolder = async (folder: Project) => {
    try {
      if (await confirmAndDeleteFolder(folder, folders.some((other) => other.parent_id === folder.id))) await props.afterDelete();
    } catch (error) {
      fail(error);
    }
  };

  const drag = useFolderDrag(tree, {
    nest(dragged, target) {
      dataApi
        .updateProject(dragged.id, { parent_id: target.id })
        .then(() => reloadFolders())
        .catch(fail);
    },
    reorder(dragged, index) {
      const writes = planReorder(tree.roots, dragged, index);
      showFolders(applyReorder(folders, writes));
      Promise.all(writes.map((write) => dataApi.updateProject(write.id, write.patch))).catch((error) => {
        fail(error);
        void reloadFolders();
      });
    },
  });

  // Arrow keys walk the visible tree.
  const keyState = useRef({ tree, collapsed, current: homeShown ? null : selectedId, blocked: arrowKeysBlocked });
  keyState.current = { tree, collapsed, current: homeShown ? null : selectedId, blocked: arrowKeysBlocked };
  const keyActions = useRef({ openFolder, toggleCollapsed });
  keyActions.current = { openFolder, toggleCollapsed };
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      const state = keyState.current;
      if (!event.key.startsWith('Arrow') || !isPlainPress(event) || state.blocked || isEditableTarget(event.target)) return;
      const { action, suppress } = arrowDecision(event.key, state.tree, state.collapsed, state.current);
      if (suppress) event.preventDefault();
      if (!action) return;
      if ('go' in action) {
        keyActions.current.openFolder(action.go);
        requestAnimationFrame(() =>
          listRef.current?.querySelector(`[data-project-id="${action.go}"]`)?.scrollIntoView({ block: 'nearest' }),
        );
      } else {
        keyActions.current.toggleCollapsed('expand' in action ? action.expand : action.collapse);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const toggleNarrowed = () => {
    setNarrowed(!narrowed);
    writeNarrowed(!narrowed);
  };

  const onNewNameKey = async (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    const name = newName.trim();
    if (name === '') return;
    if (await createFolder(name, null)) setNewName('');
  };

  const rowFor = (folder: Project, depth: number, inactive: boolean) => (
    <FolderRow
      key={folder.id}
      folder={folder}
      depth={depth}
      inactive={inactive}
      tree={tree}
      collapsed={collapsed}
      color={colors.get(folder.id) ?? FALLBACK_COLOR}
      selected={folder.id === selectedId}
      dropLine={drag.lineAt === folder.id}
      nestTarget={drag.nestTarget === folder.id}
      cardHover={folder.id === props.cardHoverId && folder.id !== selectedId}
      drag={drag.rowProps(folder)}
      onClick={() => props.clickRow(folder, tree.children.has(folder.id) ? () => toggleCollapsed(folder.id) : null)}
      onContextMenu={(event) => {
        event.preventDefault();
        setMenu({ folder, x: event.clientX, y: event.clientY });
      }}
      onDelete={() => void deleteFolder(folder)}
      onAddSubfolder={() => void createFolder('새 폴더', folder.id)}
      renderChildren={(child, childDepth) => rowFor(child, childDepth, false)}
    />
  );

  return (
    <aside className={`task-sidebar${narrowed ? ' narrowed' : ''}`}>
      <div className="task-project-add">
        {!narrowed && (
          <>
            <FolderPlus size={16} className="task-project-add-icon" />
            <input
              ref={newNameInput}
              value={newName}
              placeholder="새 폴더..."
              onChange={(event) => setNewName(event.target.value)}
              onKeyDown={onNewNameKey}
            />
            <EmojiPicker
              onPick={(emoji) => {
                const next = insertIntoInput(newNameInput.current, emoji);
                if (next !== undefined) setNewName(next);
              }}
            />
          </>
        )}
        <button
          type="button"
          className="task-sidebar-toggle"
          title={narrowed ? '폴더 목록 펼치기' : '폴더 목록 접기'}
          onClick={toggleNarrowed}
        >
          {narrowed ? <PanelLeftOpen size={16} /> : <PanelLeftClose size={16} />}
        </button>
      </div>
      {!narrowed && (
        <div
          ref={listRef}
          className="task-project-list"
          onClick={(event) => {
            if (!(event.target as Element).closest('.task-project-row')) props.showHome();
          }}
        >
          {tree.roots.map((root) => rowFor(root, 0, false))}
          {drag.dragging && (
            <div className={`task-project-end-zone${drag.lineAt === 'end' ? ' over' : ''}`} {...drag.endZoneProps}>
              맨 아래로 이동
            </div>
          )}
          {tree.inactive.length > 0 && (
            <>
              <div className="task-project-divider">완료 / 보관</div>
              {tree.inactive.map((folder) => rowFor(folder, 0, true))}
            </>
          )}
        </div>
      )}
      {menu && (
        <FolderContextMenu
          x={menu.x}
          y={menu.y}
          canAddSubfolder={menu.folder.status === 'active'}
          onClose={() => setMenu(null)}
          onAddSubfolder={() => void createFolder('새 폴더', menu.folder.id)}
          onDelete={() => void deleteFolder(menu.folder)}
        />
      )}
    </aside>
  );
}

interface FolderRowProps {
  folder: Project;
  depth: number;
  inactive: boolean;
  tree: FolderTree<Project>;
  collapsed: ReadonlySet<number>;
  color: string;
  selected: boolean;
  dropLine: boolean;
  nestTarget: boolean;
  /** Cards dragged off the board would move here. */
  cardHover: boolean;
  drag: RowDragProps;
  onClick(): void;
  onContextMenu(event: MouseEvent): void;
  onDelete(): void;
  onAddSubfolder(): void;
  renderChildren(child: Project, depth: number): ReactNode;
}

function FolderRow(props: FolderRowProps) {
  const { folder, depth, inactive, tree, collapsed, color, selected } = props;
  const children = inactive ? undefined : tree.children.get(folder.id);
  const expanded = children !== undefined && !collapsed.has(folder.id);
  const classes = ['task-project-row'];
  if (selected) classes.push('selected');
  if (inactive) classes.push('inactive');
  if (props.dropLine) classes.push('drop-line');
  if (props.nestTarget) classes.push('nest-target');
  if (props.cardHover) classes.push('card-hover');
  return (
    <>
      <div
        className={classes.join(' ')}
        data-project-id={folder.id}
        style={{ paddingLeft: depth === 0 ? undefined : 10 + 16 * depth, ['--row-color' as string]: color }}
        onClick={props.onClick}
        onContextMenu={props.onContextMenu}
        {...props.drag}
      >
        <span className={expanded ? 'task-project-icon open' : 'task-project-icon'} aria-hidden="true" />
        <span className="task-project-name" style={{ color }} {...{ elementtiming: FOLDER_NAME_TIMING }}>
          <EmojiText text={folder.name} />
        </span>
        <span className="task-project-actions">
          {!inactive && (
            <button
              type="button"
              className="add-subfolder"
              title="하위 폴더 추가"
              onClick={(event) => {
                event.stopPropagation();
                props.onAddSubfolder();
              }}
            />
          )}
          <button
            type="button"
            className="delete-folder"
            title="폴더 삭제 (하위 폴더·메모·할 일 전부 삭제, 복구 불가)"
            onClick={(event) => {
              event.stopPropagation();
              props.onDelete();
            }}
          />
        </span>
        {folder.item_count > 0 && <span className="task-project-count">{folder.item_count}</span>}
      </div>
      {children && (
        <FolderChildren open={expanded} lineX={17 + 16 * depth}>
          {children.map((child) => props.renderChildren(child, depth + 1))}
        </FolderChildren>
      )}
    </>
  );
}

/** The rows below a folder, folding open and shut over 0.18 s. */
function FolderChildren({ open, lineX, children }: { open: boolean; lineX: number; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const drawn = useRef(false);
  useLayoutEffect(() => {
    const element = ref.current!;
    if (!drawn.current) {
      drawn.current = true;
      element.style.height = open ? '' : '0px';
      return;
    }
    element.style.height = `${element.scrollHeight}px`;
    if (open) {
      const settle = setTimeout(() => {
        element.style.height = '';
      }, 200);
      return () => clearTimeout(settle);
    }
    element.getBoundingClientRect();
    element.style.height = '0px';
    return undefined;
  }, [open]);
  return (
    <div
      ref={ref}
      className="task-project-children"
      aria-hidden={!open}
      style={{ ['--tree-line-x' as string]: `${lineX}px` }}
    >
      {children}
    </div>
  );
}
