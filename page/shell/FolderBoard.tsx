// The selected folder's board inside the desktop frame: it loads the
// folder's items and carries out every change the board asks for through the
// data API, showing failures in the error toast and reloading what changed.
// The frame keys it by folder, so a folder change starts afresh and an answer
// for a folder no longer shown is dropped.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Board, type BoardProps, type CardKind } from '../board';
import { dataApi, type Project, type ProjectContents, type ProjectItem, type ProjectItemDep } from '../data/dataApi';
import { subscribeDataChanged } from '../vault/dataChanged';
import { deleteQuestion, dueDatePatch, isTextOnlyPatch, nextSortOrder } from './boardActions';
import { askConfirm } from './confirm';
import { showErrorToast } from './errorToast';

export interface FolderBoardProps {
  folder: Project;
  /** The folder's colour from the folder tree. */
  color: string | null;
  focusItemId: number | null;
  onFocusConsumed(): void;
  reloadFolders(): Promise<unknown>;
  /** The sidebar folder under cards being dragged off the board. */
  onCardHover(folderId: number | null): void;
  onRegisterCreate(create: ((kind: CardKind) => void) | null): void;
  /** Changes when something outside the board (the chat) changed data; the items reload. */
  reloadToken?: number;
}

const NO_ITEMS: ProjectItem[] = [];
const NO_DEPS: ProjectItemDep[] = [];

export function FolderBoard(props: FolderBoardProps) {
  const folderId = props.folder.id;
  const [contents, setContents] = useState<ProjectContents | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const shown = useRef(true);
  const itemsRef = useRef<readonly ProjectItem[]>(NO_ITEMS);
  itemsRef.current = contents?.items ?? NO_ITEMS;

  const loadItems = useCallback(async () => {
    try {
      const answer = await dataApi.getProjectItems(folderId);
      if (shown.current) setContents(answer);
    } catch (error) {
      if (shown.current) showErrorToast(error);
    }
  }, [folderId]);

  useEffect(() => {
    shown.current = true;
    void loadItems();
    const stop = subscribeDataChanged(() => void loadItems());
    return () => {
      shown.current = false;
      stop();
    };
  }, [loadItems]);

  useEffect(() => {
    if (props.reloadToken) void loadItems();
  }, [props.reloadToken, loadItems]);

  const updateItems = useCallback((change: (items: ProjectItem[]) => ProjectItem[]) => {
    setContents((current) => current && { ...current, items: change(current.items) });
  }, []);
  const replaceItem = useCallback(
    (updated: ProjectItem) => updateItems((items) => items.map((item) => (item.id === updated.id ? updated : item))),
    [updateItems],
  );
  const reloadAll = useCallback(async () => {
    await loadItems();
    await latest.current.reloadFolders();
  }, [loadItems]);

  /** Runs a data change; a failure reaches the toast and answers false. */
  const attempt = useCallback(async (change: () => Promise<unknown>): Promise<boolean> => {
    try {
      await change();
      return true;
    } catch (error) {
      showErrorToast(error);
      return false;
    }
  }, []);

  const callbacks = useMemo(() => {
    const patchItem: BoardProps['onPatchItem'] = (id, patch) =>
      attempt(async () => {
        replaceItem(await dataApi.updateProjectItem(id, patch));
        if (!isTextOnlyPatch(patch)) void latest.current.reloadFolders();
      });
    const deleteItems = async (items: ProjectItem[]) => {
      for (const item of items) await dataApi.deleteProjectItem(item.id);
    };
    return {
      onPatchItem: patchItem,
      onMoveItem(id: number, x: number, y: number) {
        void attempt(async () => {
          replaceItem(await dataApi.updateProjectItem(id, { pos_x: x, pos_y: y, user_pos_x: x, user_pos_y: y }));
          void latest.current.reloadFolders();
        });
      },
      onBulkMove(positions, alsoUser) {
        const byId = new Map(positions.map((p) => [p.item_id, p]));
        updateItems((items) =>
          items.map((item) => {
            const p = byId.get(item.id);
            if (!p) return item;
            return { ...item, pos_x: p.pos_x, pos_y: p.pos_y, ...(alsoUser ? { user_pos_x: p.pos_x, user_pos_y: p.pos_y } : {}) };
          }),
        );
        void attempt(() => dataApi.updateProjectItemPositions(folderId, positions, alsoUser));
      },
      onAddDep(fromId, toId) {
        // The data API takes the dependent card first.
        void attempt(() => dataApi.addProjectDep(toId, fromId)).then(() => loadItems());
      },
      onRemoveDep(fromId, toId) {
        void attempt(() => dataApi.removeProjectDep(toId, fromId)).then(() => loadItems());
      },
      onDateBlur(item, _field, value) {
        const patch = dueDatePatch(item, value);
        return patch ? patchItem(item.id, patch) : undefined;
      },
      async onCreateItem(kind, title, position, content) {
        const { default_card_w, default_card_h } = latest.current.folder;
        try {
          const item = await dataApi.createProjectItem(folderId, {
            kind,
            title: title.trim(),
            sort_order: nextSortOrder(itemsRef.current),
            ...(content !== undefined ? { content } : {}),
            ...(position ? { pos_x: Math.round(position.x), pos_y: Math.round(position.y) } : {}),
            ...(default_card_w !== null ? { card_w: default_card_w } : {}),
            ...(default_card_h !== null ? { card_h: default_card_h } : {}),
          });
          await reloadAll();
          return item;
        } catch (error) {
          showErrorToast(error);
          return null;
        }
      },
      async onDeleteItem(item, anchor) {
        if (!(await askConfirm(deleteQuestion([item]), 'delete', { anchor }))) return false;
        const deleted = await attempt(() => deleteItems([item]));
        if (deleted) await reloadAll();
        return deleted;
      },
      async onDeleteItems(items) {
        if (items.length === 0 || !(await askConfirm(deleteQuestion(items), 'delete'))) return false;
        const deleted = await attempt(() => deleteItems(items));
        await reloadAll();
        return deleted;
      },
      onDiscardItem(id) {
        void attempt(() => dataApi.deleteProjectItem(id)).then(() => reloadAll());
      },
      onMoveToProject(ids, targetId) {
        latest.current.onCardHover(null);
        if (targetId === folderId) return;
        void attempt(() => dataApi.moveProjectItems(targetId, ids)).then(() => reloadAll());
      },
      onDragHoverProject: (id) => latest.current.onCardHover(id),
      onConfirm: (message, kind) => askConfirm(message, kind),
      onResizeItem(id, patch) {
        void attempt(async () => replaceItem(await dataApi.updateProjectItem(id, patch)));
      },
      onSetFolderCardSize(size) {
        void attempt(() => dataApi.updateProject(folderId, { default_card_w: size.card_w, default_card_h: size.card_h })).then(() =>
          latest.current.reloadFolders(),
        );
      },
      onRegisterCreate: (create) => latest.current.onRegisterCreate(create),
      onFocusConsumed: () => latest.current.onFocusConsumed(),
      onItemsChanged: () => void loadItems(),
    } satisfies Partial<BoardProps>;
  }, [folderId, attempt, replaceItem, updateItems, loadItems, reloadAll]);

  return (
    <Board
      key={folderId}
      projectId={folderId}
      items={contents?.items ?? NO_ITEMS}
      deps={contents?.deps ?? NO_DEPS}
      color={props.color}
      itemsLoaded={contents !== null}
      focusItemId={props.focusItemId}
      {...callbacks}
    />
  );
}
