// A folder's items as they arrive in two steps: first every item's
// placement (where it stands, its size, what orders it), then the whole
// records, bodies included, those in view first. Until its record arrives an
// item is a placeholder made of its placement: enough to lay the board out,
// cull it and colour it, never enough to draw, edit or copy the card.
// Pure: the runner that reads the database applies these plans.
//
// Every read and every local change carries a number from one rising count.
// An item remembers the number of the newest information applied to it, and
// an answer older than that is not applied to it: a read that set out before
// a saved change (or before a newer read) never undoes it.
import type { ItemPlacement, ProjectItem } from '../data/dataApi';

export interface ItemLoads {
  /** The folder's items in folder order; placeholders for the pending ones. */
  items: readonly ProjectItem[];
  /** Ids whose items are placeholders. */
  pending: ReadonlySet<number>;
  /** Ids whose records are shown but are to be read again (the folder changed elsewhere). */
  stale: ReadonlySet<number>;
  /** Per id, the number of the newest read or change applied to it. */
  versions: ReadonlyMap<number, number>;
}

export const NO_ITEM_LOADS: ItemLoads = { items: [], pending: new Set(), stale: new Set(), versions: new Map() };

/**
 * An item record holding only what the placement gives; the rest takes the
 * record's defaults. Its fields come in the order of a record read
 * (`toProjectItem`), so that both are objects of one shape.
 */
export function placeholderItem(placement: ItemPlacement, projectId: number): ProjectItem {
  return {
    id: placement.id,
    uid: '',
    project_id: projectId,
    kind: placement.kind,
    title: placement.title ?? '',
    content: '',
    completed: false,
    hidden: placement.hidden,
    favorite: false,
    start_date: null,
    due_date: null,
    sort_order: placement.sort_order,
    pos_x: placement.pos_x,
    pos_y: placement.pos_y,
    user_pos_x: null,
    user_pos_y: null,
    card_w: placement.card_w,
    card_h: placement.card_h,
    editor_w: null,
    editor_h: null,
    search_card_count: 0,
    created_at: placement.created_at ?? null,
    updated_at: placement.updated_at ?? null,
  };
}

/** Whether the item already has every field of the placement. */
const holds = (item: ProjectItem, placement: ItemPlacement) =>
  (Object.keys(placement) as (keyof ItemPlacement)[]).every((key) => item[key] === placement[key]);

const isNewer = (loads: ItemLoads, id: number, at: number) => (loads.versions.get(id) ?? -1) < at;

/**
 * A folder outline read at `at`. Items it does not hold are gone; new ones
 * are placeholders; records already here keep their bodies and take the
 * outline's placement. With `refresh`, every record here is to be read
 * again.
 */
export function applyOutline(loads: ItemLoads, placements: readonly ItemPlacement[], projectId: number, at: number, refresh: boolean): ItemLoads {
  const current = new Map(loads.items.map((item) => [item.id, item]));
  const pending = new Set<number>();
  const stale = new Set<number>();
  const versions = new Map<number, number>();
  const items = placements.map((placement) => {
    const { id } = placement;
    const shown = current.get(id);
    // Changed here after the outline set out: what is shown is newer.
    if (shown && !isNewer(loads, id, at)) {
      if (loads.pending.has(id)) pending.add(id);
      if (loads.stale.has(id)) stale.add(id);
      versions.set(id, loads.versions.get(id)!);
      return shown;
    }
    versions.set(id, at);
    if (!shown || loads.pending.has(id)) {
      pending.add(id);
      return placeholderItem(placement, projectId);
    }
    if (refresh || loads.stale.has(id)) stale.add(id);
    // An unchanged card keeps its object, so that it is not drawn again.
    return holds(shown, placement) ? shown : { ...shown, ...placement };
  });
  return { items, pending, stale, versions };
}

/**
 * The records read at `at` for the ids `asked`. An asked id without a record
 * has left the folder (deleted, or moved to another) and goes.
 */
export function applyRecords(loads: ItemLoads, asked: readonly number[], records: readonly ProjectItem[], at: number): ItemLoads {
  const byId = new Map(records.map((record) => [record.id, record]));
  const applying = new Set(asked.filter((id) => isNewer(loads, id, at)));
  if (applying.size === 0) return loads;
  const pending = new Set(loads.pending);
  const stale = new Set(loads.stale);
  const versions = new Map(loads.versions);
  const items: ProjectItem[] = [];
  for (const item of loads.items) {
    if (!applying.has(item.id)) {
      items.push(item);
      continue;
    }
    pending.delete(item.id);
    stale.delete(item.id);
    const record = byId.get(item.id);
    if (record) {
      items.push(record);
      versions.set(item.id, at);
    } else {
      versions.delete(item.id);
    }
  }
  return { items, pending, stale, versions };
}

/** A record saved here at `at` (the answer of a change): whole and current. */
export function applySaved(loads: ItemLoads, record: ProjectItem, at: number): ItemLoads {
  if (!loads.items.some((item) => item.id === record.id)) return loads;
  const pending = new Set(loads.pending);
  const stale = new Set(loads.stale);
  pending.delete(record.id);
  stale.delete(record.id);
  return {
    items: loads.items.map((item) => (item.id === record.id ? record : item)),
    pending,
    stale,
    versions: new Map(loads.versions).set(record.id, at),
  };
}

/**
 * Fields changed here at `at` on any items, placeholders included (cards
 * moved together): `change` answers the new item for those it changes and
 * the same object for the others. A placeholder stays one.
 */
export function applyChange(loads: ItemLoads, change: (item: ProjectItem) => ProjectItem, at: number): ItemLoads {
  let versions: Map<number, number> | null = null;
  const items = loads.items.map((item) => {
    const changed = change(item);
    if (changed !== item) (versions ??= new Map(loads.versions)).set(item.id, at);
    return changed;
  });
  return versions ? { ...loads, items, versions } : loads;
}

/**
 * The ids to read next, at most `limit`: the wanted ones that are pending;
 * when none is, and `background` allows, the other pending ones and then the
 * stale ones, in folder order.
 */
export function nextReads(loads: ItemLoads, wanted: Iterable<number>, limit: number, background: boolean): number[] {
  const reads: number[] = [];
  for (const id of wanted) {
    if (reads.length === limit) return reads;
    if (loads.pending.has(id)) reads.push(id);
  }
  if (reads.length > 0 || !background) return reads;
  for (const set of [loads.pending, loads.stale]) {
    for (const item of loads.items) {
      if (reads.length === limit) return reads;
      if (set.has(item.id)) reads.push(item.id);
    }
  }
  return reads;
}
