// The folder tree on the left of the desktop frame: the line that creates a
// folder, the active folders nested by parent, then (below a divider) the
// done and archived ones. Only the rows within sight are drawn, with gaps of
// their height for the others (sidebarRows.ts); a screen reader still hears
// a tree whose rows tell their level and their place among their siblings.
// Folder changes go to the data API; the tree is rebuilt from the frame's
// next reload.
import { FolderPlus, PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type FocusEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { buildFolderTree } from '../../board/folderTree';
import { dataApi, type Project } from '../../data/dataApi';
import { EmojiPicker } from '../emoji/EmojiPicker';
import { EmojiText } from '../emoji/EmojiText';
import { measureEachFrame } from '../../platform/frames';
import { FOLDER_NAME_TIMING } from '../firstScreen';
import { showErrorToast } from '../errorToast';
import { insertIntoInput } from '../insertIntoInput';
import { isEditableTarget, isPlainPress } from '../keys';
import { arrowDecision } from './arrowKeys';
import { confirmAndDeleteFolder } from './deleteFolder';
import { FolderContextMenu } from './FolderContextMenu';
import { applyReorder, planReorder } from './reorder';
import { blockHeights, LIST_PAD_TOP, nearestScroll, planSidebar, ROW_H, rowTop, sightOf, type RowPart, type SidebarPart } from './sidebarRows';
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
  const heights = useMemo(() => blockHeights(tree, collapsed), [tree, collapsed]);
  // Until the list is measured, its sight is at most the window's height; the
  // margin around it follows in the next frame, so that the start's first
  // frame (in one task with the folder list's arrival) draws one screen.
  const [sight, setSight] = useState(() => sightOf(0, window.innerHeight, 0));
  // The row holding the focus stays drawn while it is scrolled away, and keeps the focus.
  const [focusedId, setFocusedId] = useState<number | null>(null);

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
  const keyState = useRef({ tree, collapsed, heights, current: homeShown ? null : selectedId, blocked: arrowKeysBlocked });
  keyState.current = { tree, collapsed, heights, current: homeShown ? null : selectedId, blocked: arrowKeysBlocked };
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
        // The row may not be drawn: where it lies comes from the tree.
        const list = listRef.current;
        const top = rowTop(state.tree, state.collapsed, state.heights, action.go);
        if (list && top !== null) {
          const to = nearestScroll(LIST_PAD_TOP + top, ROW_H, list.scrollTop, list.clientHeight);
          if (to !== null) list.scrollTop = to;
        }
      } else {
        keyActions.current.toggleCollapsed('expand' in action ? action.expand : action.collapse);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // The sight follows scrolling and resizing, a frame at a time.
  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    return measureEachFrame(list, () => {
      const next = sightOf(list.scrollTop, list.clientHeight);
      setSight((current) => (current.top === next.top && current.bottom === next.bottom ? current : next));
    });
  }, [narrowed]);

  const pinned = useMemo(
    () => new Set([drag.draggedId, focusedId].filter((id): id is number => id !== null)),
    [drag.draggedId, focusedId],
  );
  const plan = planSidebar(tree, collapsed, heights, sight, { pinned, dragging: drag.dragging });

  const trackFocus = (event: FocusEvent) => {
    const row = (event.target as Element).closest('[data-project-id]');
    setFocusedId(row ? Number(row.getAttribute('data-project-id')) : null);
  };
  const forgetFocus = (event: FocusEvent) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocusedId(null);
  };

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

  const renderParts = (parts: SidebarPart<Project>[]): ReactNode =>
    parts.map((part) => {
      switch (part.kind) {
        case 'gap':
          return <div key={part.key} className="task-project-gap" style={{ height: part.height }} aria-hidden="true" />;
        case 'endZone':
          return (
            <div key="end-zone" className={`task-project-end-zone${drag.lineAt === 'end' ? ' over' : ''}`} aria-hidden="true" {...drag.endZoneProps}>
              맨 아래로 이동
            </div>
          );
        case 'inactive':
          return (
            <div key="inactive" role="group" aria-label="완료 / 보관">
              <div className="task-project-divider" aria-hidden="true">
                완료 / 보관
              </div>
              {renderParts(part.parts)}
            </div>
          );
        default:
          return rowFor(part);
      }
    });

  const rowFor = (part: RowPart<Project>) => {
    const { folder } = part;
    return (
      <FolderRow
        key={folder.id}
        part={part}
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
        renderChildren={renderParts}
      />
    );
  };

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
          role="tree"
          aria-label="폴더"
          onClick={(event) => {
            if (!(event.target as Element).closest('.task-project-row')) props.showHome();
          }}
          onFocus={trackFocus}
          onBlur={forgetFocus}
        >
          {renderParts(plan.parts)}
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
  part: RowPart<Project>;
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
  renderChildren(parts: SidebarPart<Project>[]): ReactNode;
}

function FolderRow(props: FolderRowProps) {
  const { part, color, selected } = props;
  const { folder, depth, inactive, children } = part;
  const expanded = children?.open ?? false;
  const classes = ['task-project-row'];
  if (selected) classes.push('selected');
  if (inactive) classes.push('inactive');
  if (props.dropLine) classes.push('drop-line');
  if (props.nestTarget) classes.push('nest-target');
  if (props.cardHover) classes.push('card-hover');
  return (
    <>
      {part.drawn ? (
        <div
          className={classes.join(' ')}
          data-project-id={folder.id}
          role="treeitem"
          aria-level={depth + 1}
          aria-posinset={part.position}
          aria-setsize={part.siblings}
          aria-selected={selected}
          aria-expanded={children ? expanded : undefined}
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
      ) : (
        <div className="task-project-gap" style={{ height: ROW_H }} aria-hidden="true" />
      )}
      {children && (
        <FolderChildren open={expanded} lineX={17 + 16 * depth}>
          {props.renderChildren(children.parts)}
        </FolderChildren>
      )}
    </>
  );
}

/**
 * The rows below a folder, folding open and shut over 0.18 s. Folded, it
 * holds no rows; while it folds, it keeps the rows it showed until its
 * height has gone.
 */
function FolderChildren({ open, lineX, children }: { open: boolean; lineX: number; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const drawn = useRef(false);
  const shown = useRef<ReactNode>(null);
  const [folding, setFolding] = useState(false);
  // Derived during the render, so that the first folded frame still holds the rows to shrink.
  const [wasOpen, setWasOpen] = useState(open);
  if (wasOpen !== open) {
    setWasOpen(open);
    setFolding(!open);
  }
  if (open) shown.current = children;
  useLayoutEffect(() => {
    const element = ref.current!;
    if (!drawn.current) {
      drawn.current = true;
      element.style.height = open ? '' : '0px';
      return;
    }
    element.style.height = `${element.scrollHeight}px`;
    const settle = setTimeout(() => {
      if (open) element.style.height = '';
      else setFolding(false);
    }, 200);
    if (!open) {
      element.getBoundingClientRect();
      element.style.height = '0px';
    }
    return () => clearTimeout(settle);
  }, [open]);
  return (
    <div
      ref={ref}
      className="task-project-children"
      role="none"
      aria-hidden={!open}
      style={{ ['--tree-line-x' as string]: `${lineX}px` }}
    >
      {open ? children : folding ? shown.current : null}
    </div>
  );
}
