// The importer on the watcher's reports, with the test vault's own watcher
// (500 ms debounce) and one fake clock for both.
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import { useFsVault } from '../../tests/support/fsVault';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { getProjectItem, updateProjectItem } from '../data/items';
import { listen } from '../platform/event';
import { itemFileText, parseItemFile } from './frontMatter';
import { toIsoWithOffset } from './times';
import { readAgain } from './readAgain';
import { PART_BYTES } from './readFiles';
import { gatherVaultChanges, startVaultWatcher, stopVaultWatcher, VAULT_BATCH_MS } from './watcher';

const { shell, sql } = useSqlFacility();
const vault = useFsVault(shell);

beforeAll(() => {
  process.env.TZ = 'Asia/Seoul';
});

let dataChanged: unknown[];
let stopListening: () => void;
beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  dataChanged = [];
  stopListening = await listen('data-changed', (event) => dataChanged.push(event.payload));
  await startVaultWatcher();
});
afterEach(() => {
  stopVaultWatcher();
  stopListening();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const reads = () => shell.calls.filter((call) => call.command === 'vault_read_files').map((call) => (call.args as { rels: string[] }).rels);
const writes = () => shell.calls.filter((call) => call.command === 'plugin:sql|execute' || call.command === 'plugin:sql|batch');
const itemRel = (id: number) =>
  (sql.database().prepare("SELECT v.rel_path FROM vault_index v JOIN project_items i ON i.uid = v.uid WHERE i.id = ? AND v.entity_type = 'item'").get(id) as { rel_path: string }).rel_path;

/** `unseen`: the test vault's watcher does not report it; the test does. */
function editOutside(rel: string, title: string, { unseen = false } = {}): void {
  const { fm, content } = parseItemFile(vault().text(rel)!);
  vault().edit(rel, itemFileText({ ...fm, title, updated: toIsoWithOffset(Date.now() + 60_000) }, content), { unseen });
}

/** Lets the page's answers and writes run to their end without moving the clock. */
async function settleWithoutTime(): Promise<void> {
  for (let turn = 0; turn < 50; turn++) await new Promise((resolve) => setImmediate(resolve));
}

test.each([
  ['a memo', 'body'],
  // Read in parts and hashed part by part: the hash must be the one the page wrote.
  ['a memo larger than a part', '큰 메모 😀\r\n'.repeat(PART_BYTES / 8)],
])("the page's own writes are recognised by their text and not imported: %s", async (_, content) => {
  const id = await item(await folder('F'));
  await updateProjectItem(id, { title: 'renamed', content });
  shell.calls.length = 0;
  await vi.advanceTimersByTimeAsync(2000);
  expect(reads().flat()).toContain(itemRel(id));
  expect(writes()).toEqual([]);
  expect(dataChanged).toEqual([]);
});

test.each([
  ['an edit', (rel: string) => editOutside(rel, 'edited outside'), (title: string, text: string | null) => title === 'edited outside' && text !== null],
  ['a deletion', (rel: string) => vault().delete(rel), (title: string, text: string | null) => title === 'renamed' && text !== null],
])("%s made from outside right after the page's own write of the path is not taken for the page's", async (_, change, settled) => {
  const id = await item(await folder('F'));
  await updateProjectItem(id, { title: 'renamed' });
  const rel = itemRel(id);
  await vi.advanceTimersByTimeAsync(100);
  change(rel);
  await vi.advanceTimersByTimeAsync(2000);
  await vi.waitFor(async () => expect(settled((await getProjectItem(id)).title, vault().text(itemRel(id)))).toBe(true));
});

test("another editor's undo, soon after its edit that followed the page's own save, is its change and is imported", async () => {
  const id = await item(await folder('F'), { content: 'typed in the program' });
  await updateProjectItem(id, { content: 'saved by the program' });
  const rel = itemRel(id);
  const saved = vault().text(rel)!;
  // The other editor saves 0.4 s after the page did; the watcher reports both writes as one.
  await vi.advanceTimersByTimeAsync(400);
  vault().edit(rel, saved.replace('saved by the program', 'edited outside'));
  await vi.advanceTimersByTimeAsync(1500);
  await vi.waitFor(async () => expect((await getProjectItem(id)).content).toBe('edited outside'));
  // Its undo writes the page's own bytes back: not the page's write any more.
  vault().edit(rel, saved);
  await vi.advanceTimersByTimeAsync(1500);
  await vi.waitFor(async () => expect((await getProjectItem(id)).content).toBe('saved by the program'));
});

test('outside edits apply as one batch 300 ms after the last report, their files read once as they are reported, and "data-changed" follows', async () => {
  const f = await folder('F');
  const [a, b] = [await item(f, { title: 'a' }), await item(f, { title: 'b' })];
  await vi.advanceTimersByTimeAsync(3100); // the page's own marks expire
  shell.calls.length = 0;

  editOutside(itemRel(a), 'a edited');
  await vi.advanceTimersByTimeAsync(400);
  editOutside(itemRel(b), 'b edited');
  await vi.advanceTimersByTimeAsync(500 + 299);
  await settleWithoutTime();
  expect(reads()).toEqual([[itemRel(a), itemRel(b)].sort()]);
  expect(writes()).toEqual([]);
  expect((await getProjectItem(a)).title).toBe('a');
  await vi.advanceTimersByTimeAsync(1);
  await vi.waitFor(() => expect(dataChanged).toEqual(['vault']));
  expect(reads()).toEqual([[itemRel(a), itemRel(b)].sort()]);
  expect((await getProjectItem(a)).title).toBe('a edited');
  expect((await getProjectItem(b)).title).toBe('b edited');
});

test('a file reported again while its batch gathers is read again, and the batch applies what it held last', async () => {
  const id = await item(await folder('F'), { title: 'before' });
  const rel = itemRel(id);
  await vi.advanceTimersByTimeAsync(3100);
  shell.calls.length = 0;

  editOutside(rel, 'first', { unseen: true });
  shell.emitToPage('vault-changed', [rel]);
  await vi.advanceTimersByTimeAsync(200);
  editOutside(rel, 'second', { unseen: true });
  shell.emitToPage('vault-changed', [rel]);
  await vi.advanceTimersByTimeAsync(300);
  await settleWithoutTime();
  expect(dataChanged).toEqual(['vault']);
  expect(reads()).toEqual([[rel], [rel]]);
  expect((await getProjectItem(id)).title).toBe('second');
});

test('an item file deleted in a file manager is written again', async () => {
  const id = await item(await folder('F'), { title: 'keep me' });
  const rel = itemRel(id);
  const text = vault().text(rel);
  await vi.advanceTimersByTimeAsync(3100);
  vault().delete(rel);
  await vi.advanceTimersByTimeAsync(800);
  await vi.waitFor(() => expect(vault().text(rel)).toBe(text));
  expect(dataChanged).toEqual([]);
});

test('summaries, images and sync-conflict copies are never read', async () => {
  const f = await folder('F');
  const dir = itemRel(await item(f)).split('/').slice(0, -1).join('/');
  await vi.advanceTimersByTimeAsync(3100);
  shell.calls.length = 0;
  vault().edit('.corviknote/summaries/aaaaaaaaaaaaaaaa.json', '{}');
  vault().edit('attachments/2026-07/aaaaaaaaaaaaaaaa.png', new Uint8Array([1, 2, 3]));
  vault().edit(`${dir}/plan.sync-conflict-20260701-x.md`, 'anything');
  await vi.advanceTimersByTimeAsync(2000);
  expect(reads()).toEqual([]);
});

test("what is reported or read again while the start's reconcile runs waits, and applies once the watcher starts", async () => {
  const f = await folder('F');
  const [a, b] = [await item(f, { title: 'a' }), await item(f, { title: 'b' })];
  await vi.advanceTimersByTimeAsync(3100);
  stopVaultWatcher();
  await gatherVaultChanges();
  shell.calls.length = 0;
  editOutside(itemRel(a), 'a edited during the start');
  vault().edit(itemRel(b), vault().text(itemRel(b))!.replace('title: b', 'title: b read again'), { unseen: true });
  readAgain([itemRel(b)]);
  await vi.advanceTimersByTimeAsync(2000);
  expect(reads()).toEqual([]);

  await startVaultWatcher();
  await vi.advanceTimersByTimeAsync(VAULT_BATCH_MS);
  await vi.waitFor(() => expect(dataChanged).toEqual(['vault']));
  expect(reads().map((rels) => [...rels].sort())).toEqual([[itemRel(a), itemRel(b)].sort()]);
  expect((await getProjectItem(a)).title).toBe('a edited during the start');
  expect((await getProjectItem(b)).title).toBe('b read again');
});

test('stopping drops the batch being gathered', async () => {
  const id = await item(await folder('F'), { title: 'before' });
  await vi.advanceTimersByTimeAsync(3100);
  editOutside(itemRel(id), 'after');
  await vi.advanceTimersByTimeAsync(600);
  stopVaultWatcher();
  await vi.advanceTimersByTimeAsync(1000);
  expect((await getProjectItem(id)).title).toBe('before');
});

test('a failed batch is logged and the next one still runs', async () => {
  const f = await folder('F');
  const [a, b] = [await item(f, { title: 'a' }), await item(f, { title: 'b' })];
  await vi.advanceTimersByTimeAsync(3100);
  const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const emit = shell.handle('plugin:event|emit', () => {
    throw 'event facility down';
  })!;
  editOutside(itemRel(a), 'a edited');
  await vi.advanceTimersByTimeAsync(800);
  await vi.waitFor(() => expect(error).toHaveBeenCalledWith('[vault] watcher reconcile 실패:', 'event facility down'));
  shell.handle('plugin:event|emit', emit);

  editOutside(itemRel(b), 'b edited');
  await vi.advanceTimersByTimeAsync(800);
  await vi.waitFor(() => expect(dataChanged).toEqual(['vault']));
});
