// What the desktop frame hands the board, and what the board asks of it.
// Every data change goes through these callbacks; the frame shows a failure
// in its error toast and reloads what changed.
import type { CrossLink, CrossLinkPosition, ExternalItem, PositionEntry, ProjectItem, ProjectItemDep } from '../data/dataApi';
import type { Point } from './geometry';

export type CardKind = 'memo' | 'todo';

/** The item fields the board and its editors change. */
export type ItemPatch = Partial<
  Pick<ProjectItem, 'title' | 'content' | 'completed' | 'favorite' | 'hidden' | 'due_date' | 'start_date'>
>;

export interface SizePatch {
  card_w?: number | null;
  card_h?: number | null;
  editor_w?: number | null;
  editor_h?: number | null;
}

export interface BoardProps {
  projectId: number;
  /** The folder's items, hidden ones included. */
  items: readonly ProjectItem[];
  deps: readonly ProjectItemDep[];
  /** Links between this folder's cards and cards of other folders, those cards, and where they stand here. */
  crossLinks: readonly CrossLink[];
  externalItems: readonly ExternalItem[];
  crossPositions: readonly CrossLinkPosition[];
  /** Folder id → colour value. */
  folderColors: ReadonlyMap<number, string>;
  /** The folder's colour value, or none. */
  color: string | null;
  /** True once the items of this folder have arrived (placeholders included). */
  itemsLoaded: boolean;
  /**
   * Ids of `items` that are placeholders: where they stand is known, their
   * records (title, body and the rest) are still to be read with `loadItems`.
   * None when absent.
   */
  pending?: ReadonlySet<number>;
  /** Reads the records of the ids that are placeholders; answers the records of those still in the folder. */
  loadItems?(ids: readonly number[]): Promise<readonly ProjectItem[]>;
  /** A card to open once (from a search result and the like). */
  focusItemId: number | null;
  onFocusConsumed(): void;

  /** A single card was dragged, or an editor frame moved: position and user position. */
  onMoveItem(id: number, x: number, y: number): void;
  /** Positions of many cards at once; `alsoUser` for a group drag, not for arranging. */
  onBulkMove(positions: PositionEntry[], alsoUser: boolean): void;
  onAddDep(fromId: number, toId: number): void;
  onRemoveDep(fromId: number, toId: number): void;
  /** Links to a card of another folder; with a position, that card stands there on this board. */
  onAddCrossLink(fromId: number, toId: number, position?: { itemId: number; x: number; y: number }): void;
  onRemoveCrossLink(fromId: number, toId: number): void;
  onMoveExternalItem(itemId: number, x: number, y: number): void;
  /** Shows the card's folder and focuses the card. */
  onOpenExternalItem(folderId: number, itemId: number): void;
  /** Opens the picker of a card of another folder, to be linked from the card and placed at the point. */
  onRequestCrossLink(fromId: number, point: Point): void;
  /** Opens the picker of memos to attach to the to-do. */
  onRequestMemoLink(todoId: number): void;
  /** Answers whether the change was stored. */
  onPatchItem(id: number, patch: ItemPatch): Promise<boolean>;
  /** Answers once the change is stored, when there is one to store. */
  onDateBlur(item: ProjectItem, field: 'due_date', value: string): Promise<unknown> | void;
  /** Answers the new item, or null after the failure was shown. */
  onCreateItem(kind: CardKind, title: string, position?: Point, content?: string): Promise<ProjectItem | null>;
  /** Asks first; answers whether the item was deleted. */
  onDeleteItem(item: ProjectItem, anchor: Point): Promise<boolean>;
  onDeleteItems(items: ProjectItem[]): Promise<boolean>;
  /** Deletes an empty new card without asking. */
  onDiscardItem(id: number): void;
  onMoveToProject(ids: number[], folderId: number): void;
  onDragHoverProject(folderId: number | null): void;
  onConfirm(message: string, kind: 'delete' | 'apply'): Promise<boolean>;
  onResizeItem(id: number, patch: SizePatch): void;
  onSetFolderCardSize(size: { card_w: number | null; card_h: number | null }): void;
  /** The board's function that creates a new card of a kind, kept for the frame's shortcuts. */
  onRegisterCreate(create: ((kind: CardKind) => void) | null): void;
  /** The board's function that turns a text (the clipboard's) into generated to-dos, kept for the frame's shortcut. */
  onRegisterClipboardTodo(generate: ((text: string) => void) | null): void;
  /** Something the board stored changed the folder's items (a memo's saved search cards). */
  onItemsChanged?(): void;
}
