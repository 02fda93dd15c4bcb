// The selected folder's board inside the desktop frame: it loads the
// folder's items (useFolderItems) and carries out every change the board asks
// for through the data API, showing failures in the error toast and reloading
// what changed. The frame keys it by folder, so a folder change starts afresh
// and an answer for a folder no longer shown is dropped.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Board, CrossLinkPicker, linkedMemoPosition, MemoLinkPicker, type BoardProps, type CardKind, type Point } from '../board';
import { dataApi, type FolderLinks, type Project, type ProjectItem } from '../data/dataApi';
import { deleteQuestion, dueDatePatch, isTextOnlyPatch, nextSortOrder } from './boardActions';
import { askConfirm } from './confirm';
import { showErrorToast } from './errorToast';
import { useFolderItems } from './useFolderItems';

export interface FolderBoardProps {
  folder: Project;
  /** The folder's colour from the folder tree. */
  color: string | null;
  /** Every folder, and folder id → colour, for the link pickers and the cards of other folders. */
  folders: readonly Project[];
  folderColors: ReadonlyMap<number, string>;
  /** Shows another folder and focuses one of its cards. */
  onOpenItem(folderId: number, itemId: number): void;
  focusItemId: number | null;
  onFocusConsumed(): void;
  reloadFolders(): Promise<unknown>;
  /** The sidebar folder under cards being dragged off the board. */
  onCardHover(folderId: number | null): void;
  onRegisterCreate(create: ((kind: CardKind) => void) | null): void;
  /** Changes when something outside the board (the chat) changed data; the items reload. */
  reloadToken?: number;
  onRegisterClipboardTodo(generate: ((text: string) => void) | null): void;
}

const NO_ITEMS: ProjectItem[] = [];
const NO_LINKS: FolderLinks = { deps: [], cross_links: [], external_items: [], cross_positions: [] };

type Picker = { kind: 'cross'; fromId: number; point: Point } | { kind: 'memo'; todoId: number };

export function FolderBoard(props: FolderBoardProps) {
  const folderId = props.folder.id;
  const [picker, setPicker] = useState<Picker | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const { snapshot, reload, runner } = useFolderItems(folderId);
  const snapshotRef = useRef(snapshot);
  snapshotRef.current = snapshot;
  const items = snapshot?.loads.items ?? NO_ITEMS;

  useEffect(() => {
    if (props.reloadToken) void reload(true);
  }, [props.reloadToken, reload]);

  const replaceItem = useCallback((updated: ProjectItem) => runner()?.save(updated), [runner]);
  /** Reloads for a change this board made: the records read stay, new cards are read. */
  const loadItems = useCallback(() => reload(false), [reload]);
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
        runner()?.update((item) => {
          const p = byId.get(item.id);
          if (!p) return item;
          return { ...item, pos_x: p.pos_x, pos_y: p.pos_y, ...(alsoUser ? { user_pos_x: p.pos_x, user_pos_y: p.pos_y } : {}) };
        });
        void attempt(() => dataApi.updateProjectItemPositions(folderId, positions, alsoUser));
      },
      onAddDep(fromId, toId) {
        // The data API takes the dependent card first.
        void attempt(() => dataApi.addProjectDep(toId, fromId)).then(() => loadItems());
      },
      onRemoveDep(fromId, toId) {
        void attempt(() => dataApi.removeProjectDep(toId, fromId)).then(() => loadItems());
      },
      onAddCrossLink(fromId, toId, position) {
        void attempt(async () => {
          await dataApi.addCrossLink(fromId, toId);
          if (position) await dataApi.upsertCrossLinkPosition(folderId, position.itemId, Math.round(position.x), Math.round(position.y));
        }).then(() => loadItems());
      },
      onRemoveCrossLink(fromId, toId) {
        void attempt(() => dataApi.removeCrossLink(fromId, toId)).then(() => loadItems());
      },
      onMoveExternalItem(itemId, x, y) {
        void attempt(() => dataApi.upsertCrossLinkPosition(folderId, itemId, Math.round(x), Math.round(y))).then(() => loadItems());
      },
      onOpenExternalItem: (targetFolder, itemId) => latest.current.onOpenItem(targetFolder, itemId),
      onRequestCrossLink: (fromId, point) => setPicker({ kind: 'cross', fromId, point }),
      onRequestMemoLink: (todoId) => setPicker({ kind: 'memo', todoId }),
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
            sort_order: nextSortOrder(snapshotRef.current?.loads.items ?? NO_ITEMS),
            ...(content !== undefined ? { content } : {}),
            ...(position ? { pos_x: Math.round(position.x), pos_y: Math.round(position.y) } : {}),
            ...(default_card_w !== null ? { card_w: default_card_w } : {}),
            ...(default_card_h !== null ? { card_h: default_card_h } : {}),
          });
          await loadItems();
          // The new card's record is at hand: its editor need not wait for a read.
          replaceItem(item);
          await latest.current.reloadFolders();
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
      onRegisterClipboardTodo: (generate) => latest.current.onRegisterClipboardTodo(generate),
      onFocusConsumed: () => latest.current.onFocusConsumed(),
      // A memo's saved search cards changed its count: read the records again.
      onItemsChanged: () => void reload(true),
      loadItems: (ids) => runner()?.load(ids) ?? Promise.resolve([]),
    } satisfies Partial<BoardProps>;
  }, [folderId, attempt, replaceItem, runner, loadItems, reload, reloadAll]);

  const closePicker = useCallback(() => setPicker(null), []);

  /** The chosen card of another folder: linked from the source and placed where the link menu was. */
  const linkCrossChoice = (fromId: number, point: Point, chosen: ProjectItem) => {
    setPicker(null);
    callbacks.onAddCrossLink(fromId, chosen.id, { itemId: chosen.id, ...point });
  };

  /** The chosen memo: linked to the to-do and placed left of it, below the memos already linked. */
  const linkMemoChoice = (todoId: number, memo: ProjectItem) => {
    setPicker(null);
    const current = snapshotRef.current;
    const todo = current?.loads.items.find((item) => item.id === todoId);
    if (!current || !todo) return;
    const { links } = current;
    const position = linkedMemoPosition(
      todo,
      memo,
      new Map(current.loads.items.map((item) => [item.id, item])),
      links.deps,
      links.cross_links,
      new Map(links.external_items.map((item) => [item.id, item])),
    );
    void attempt(async () => {
      if (memo.project_id === folderId) {
        await dataApi.addProjectDep(todoId, memo.id);
        if (position) {
          const { x, y } = { x: Math.round(position.x), y: Math.round(position.y) };
          await dataApi.updateProjectItem(memo.id, { pos_x: x, pos_y: y, user_pos_x: x, user_pos_y: y });
        }
      } else {
        await dataApi.addCrossLink(memo.id, todoId);
        if (position) await dataApi.upsertCrossLinkPosition(folderId, memo.id, Math.round(position.x), Math.round(position.y));
      }
    }).then(() => loadItems());
  };

  const linking = snapshot?.links ?? NO_LINKS;
  return (
    <>
      <Board
        key={folderId}
        projectId={folderId}
        items={items}
        pending={snapshot?.loads.pending}
        deps={linking.deps}
        color={props.color}
        itemsLoaded={snapshot !== null}
        focusItemId={props.focusItemId}
        crossLinks={linking.cross_links}
        externalItems={linking.external_items}
        crossPositions={linking.cross_positions}
        folderColors={props.folderColors}
        {...callbacks}
      />
      {picker?.kind === 'cross' && (
        <CrossLinkPicker
          projects={props.folders}
          currentProjectId={folderId}
          fromItemId={picker.fromId}
          crossLinks={linking.cross_links}
          folderColors={props.folderColors}
          onSelect={(chosen) => linkCrossChoice(picker.fromId, picker.point, chosen)}
          onClose={closePicker}
        />
      )}
      {picker?.kind === 'memo' && (
        <MemoLinkPicker
          projects={props.folders}
          currentProjectId={folderId}
          fromItemId={picker.todoId}
          deps={linking.deps}
          crossLinks={linking.cross_links}
          folderColors={props.folderColors}
          onSelect={(memo) => linkMemoChoice(picker.todoId, memo)}
          onClose={closePicker}
        />
      )}
    </>
  );
}
