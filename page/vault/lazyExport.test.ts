// The data layer's vault writes while the export's script is still loading:
// none is lost, and they reach the export in the order they were made.
import { expect, test, vi } from 'vitest';
import { deleteItemFiles, exportFolder, exportItem, queueItemExport, scheduleFolderSummary } from './lazyExport';

const loading = vi.hoisted(() => {
  let arrive!: () => void;
  const arrived = new Promise<void>((resolve) => (arrive = resolve));
  return { arrive, arrived, calls: [] as string[] };
});

vi.mock('./export', async () => {
  await loading.arrived;
  const record = (name: string) => async (key: unknown) => void loading.calls.push(`${name} ${String(key)}`);
  return {
    exportItem: record('item'),
    exportFolder: record('folder'),
    deleteItemFiles: record('delete'),
    queueItemExport: (id: number) => void loading.calls.push(`queue ${id}`),
  };
});
vi.mock('./folderSummary', () => ({
  scheduleFolderSummary: (id: number) => void loading.calls.push(`summary ${id}`),
  deleteFolderSummaries: async () => {},
}));

test('writes made before the export has loaded reach it afterwards, in order', async () => {
  const writes = Promise.all([exportItem(1), exportFolder(2)]);
  queueItemExport(3);
  const deletion = deleteItemFiles('abc');
  scheduleFolderSummary(4);
  await new Promise((resolve) => setTimeout(resolve, 10));
  expect(loading.calls).toEqual([]);

  loading.arrive();
  await writes;
  await deletion;
  await vi.waitFor(() => expect(loading.calls).toHaveLength(5));
  expect(loading.calls).toEqual(['item 1', 'folder 2', 'queue 3', 'delete abc', 'summary 4']);

  await exportItem(5);
  expect(loading.calls.at(-1)).toBe('item 5');
});
