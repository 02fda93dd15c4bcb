// The runner of a folder's items over a real SQLite: the outline first, the
// records the board asks for next, the rest in the background once idle,
// ending as the folder read whole; reloads, a saved change meeting a read in
// flight, cards gone meanwhile, and a failed read. The plans it applies are
// covered in page/board/itemLoads.test.ts.
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { getFolderItems, getFolderOutline, getProjectItems, updateProjectItem } from '../data/items';
import type { ProjectItem } from '../data/dataApi';
import { FolderItems, RECORDS_PER_IDLE_READ, RECORDS_PER_READ, type FolderReads } from './FolderItems';

vi.mock('../vault/export', async (original) => (await import('../../tests/support/vaultSpies')).spyExports(await original()));
vi.mock('../vault/folderSummary', async () => (await import('../../tests/support/vaultSpies')).spySummaries());

const { sql } = useSqlFacility();

/** The real reads, recording which ids each read of records asked for; `hold` keeps the next answers back until released. */
function recordingReads() {
  const asked: number[][] = [];
  let held: (() => void)[] | null = null;
  const reads: FolderReads = {
    outline: getFolderOutline,
    async records(folderId, ids) {
      asked.push([...ids]);
      const answer = await getFolderItems(folderId, ids);
      if (held) await new Promise<void>((release) => held!.push(release));
      return answer;
    },
  };
  return {
    reads,
    asked,
    hold: () => {
      held = [];
    },
    release: () => {
      const waiting = held ?? [];
      held = null;
      for (const release of waiting) release();
    },
  };
}

function runner(folderId: number, reads: FolderReads) {
  let idle: (() => void) | null = null;
  const onError = vi.fn();
  const items = new FolderItems(folderId, reads, {
    whenIdle: (work) => {
      idle = work;
      return () => (idle = null);
    },
    onError,
  });
  const heard: boolean[] = [];
  items.subscribe((urgent) => heard.push(urgent));
  return { items, onError, heard, goIdle: () => idle?.() };
}

/** Until the background has read everything it will. */
async function settled(items: FolderItems) {
  await vi.waitFor(() => expect(items.snapshot()!.loads.pending.size + items.snapshot()!.loads.stale.size).toBe(0));
}

const BY_CREATION = ['created_at'] as const;
let f: number;
let ids: number[];

beforeEach(async () => {
  f = await folder('큰 폴더');
  ids = [];
  for (let i = 0; i < RECORDS_PER_READ + 30; i++) ids.push(await item(f, { title: `카드 ${i}`, content: `본문 ${i}`, pos_x: i, pos_y: i }));
});

describe('a folder opened', () => {
  test('is outlined first; the records asked for are read before any other; once idle the rest follow in slices and end as the folder read whole', async () => {
    const { reads, asked } = recordingReads();
    const { items, heard, goIdle } = runner(f, reads);
    expect(items.snapshot()).toBeNull();

    await items.reload(BY_CREATION, false);
    const outlined = items.snapshot()!;
    expect(outlined.loads.items.map((i) => i.id)).toEqual(ids);
    expect(outlined.loads.pending.size).toBe(ids.length);
    expect(outlined.loads.items[0]).toMatchObject({ pos_x: 0, title: '', content: '' });
    expect(asked).toEqual([]);

    // More cards in view than a background read takes: still one read.
    const inView = [ids[40]!, ids[3]!, ...ids.slice(100, 100 + RECORDS_PER_IDLE_READ)];
    const shown = await items.load(inView);
    expect(shown.slice(0, 2).map((i) => i.content)).toEqual(['본문 3', '본문 40']);
    expect(shown).toHaveLength(inView.length);
    expect(asked).toEqual([inView]);
    expect(items.snapshot()!.loads.pending.size).toBe(ids.length - inView.length);
    expect(heard).toEqual([true, true]);

    goIdle();
    await settled(items);
    const rest = ids.length - inView.length;
    expect(asked.slice(1).map((slice) => slice.length)).toEqual([RECORDS_PER_IDLE_READ, rest - RECORDS_PER_IDLE_READ]);
    expect(heard.slice(2)).toEqual([false, false]);
    expect(items.snapshot()!.loads.items).toEqual((await getProjectItems(f)).items);
  });

  test('an idle moment while the cards in view are still being read does not start the background', async () => {
    const { reads, asked, hold, release } = recordingReads();
    const { items, goIdle } = runner(f, reads);
    await items.reload(BY_CREATION, false);
    hold();
    const shown = items.load([ids[0]!]);
    await vi.waitFor(() => expect(asked).toHaveLength(1));
    goIdle();
    release();
    await shown;
    expect(asked).toHaveLength(1);
    goIdle();
    await settled(items);
    expect(asked.length).toBeGreaterThan(1);
  });

  test('a reload after a change elsewhere reads every record again and shows the change', async () => {
    const { reads, asked, hold, release } = recordingReads();
    const { items, goIdle } = runner(f, reads);
    await items.reload(BY_CREATION, false);
    goIdle();
    await settled(items);
    sql.database().prepare('UPDATE project_items SET content = ? WHERE id = ?').run('밖에서 고침', ids[7]);
    asked.length = 0;

    hold();
    await items.reload(BY_CREATION, true);
    // Shown as before until read again.
    expect(items.snapshot()!.loads.items[7]!.content).toBe('본문 7');
    release();
    await settled(items);
    expect(asked.flat().sort((a, b) => a - b)).toEqual(ids);
    expect(items.snapshot()!.loads.items[7]!.content).toBe('밖에서 고침');
  });

  test('a reload for the board itself keeps the records read and reads only the new cards', async () => {
    const { reads, asked } = recordingReads();
    const { items, goIdle } = runner(f, reads);
    await items.reload(BY_CREATION, false);
    goIdle();
    await settled(items);
    const added = await item(f, { title: '새 카드' });
    asked.length = 0;

    await items.reload(BY_CREATION, false);
    await settled(items);
    expect(asked).toEqual([[added]]);
  });
});

describe('changes meeting reads', () => {
  test('a change saved while a read of the same card is on its way is not undone by its answer', async () => {
    const { reads, asked, hold, release } = recordingReads();
    const { items } = runner(f, reads);
    await items.reload(BY_CREATION, false);
    hold();
    const reading = items.load([ids[0]!]);
    await vi.waitFor(() => expect(asked).toHaveLength(1));
    items.save(await updateProjectItem(ids[0]!, { title: '저장됨' }));
    expect((await reading).map((card) => card.title)).toEqual(['저장됨']);
    release();
    await vi.waitFor(() => expect(items.snapshot()!.loads.items[0]).toMatchObject({ title: '저장됨', content: '본문 0' }));
    expect(items.snapshot()!.loads.pending.has(ids[0]!)).toBe(false);
  });

  test('a card deleted before its read is left out of the answer and leaves the board', async () => {
    const { reads } = recordingReads();
    const { items } = runner(f, reads);
    await items.reload(BY_CREATION, false);
    sql.database().prepare('DELETE FROM project_items WHERE id = ?').run(ids[2]);
    expect((await items.load([ids[1]!, ids[2]!])).map((card) => card.id)).toEqual([ids[1]]);
    expect(items.snapshot()!.loads.items.some((card) => card.id === ids[2])).toBe(false);
  });
});

test('a failed read rejects what waits for it and stops the background until the next reload', async () => {
  const { reads } = recordingReads();
  const failing: FolderReads = { outline: reads.outline, records: vi.fn(async () => Promise.reject('database is locked')) };
  const { items, onError, goIdle } = runner(f, failing);
  await items.reload(BY_CREATION, false);
  await expect(items.load([ids[0]!])).rejects.toBe('database is locked');
  expect(onError).toHaveBeenCalledWith('database is locked');
  goIdle();
  expect(failing.records).toHaveBeenCalledOnce();

  vi.mocked(failing.records).mockImplementation(reads.records);
  await items.reload(BY_CREATION, false);
  expect((await items.load([ids[0]!])).map((card: ProjectItem) => card.content)).toEqual(['본문 0']);
});
