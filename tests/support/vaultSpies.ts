// Recording stand-ins for the vault layer's exporters and the folder
// summaries, for tests of the data API. Use them from vi.mock factories:
//
//   vi.mock('../vault/export', async (original) =>
//     (await import('../../tests/support/vaultSpies')).spyExports(await original()));
//   vi.mock('../vault/folderSummary', async () =>
//     (await import('../../tests/support/vaultSpies')).spySummaries());
//
// `writeThrough` stays the real one, so an exporter made to fail shows how a
// failed export is handled. Clear the spies between tests (vi.clearAllMocks).
import { vi } from 'vitest';
import type * as VaultExport from '../../page/vault/export';

export function spyExports(original: typeof VaultExport): typeof VaultExport {
  return {
    ...original,
    exportItem: vi.fn(async () => {}),
    exportFolder: vi.fn(async () => {}),
    exportSearchCards: vi.fn(async () => {}),
    collectFolderSubtree: vi.fn(async () => null),
    deleteFolderFiles: vi.fn(async () => {}),
    deleteItemFiles: vi.fn(async () => {}),
    queueItemExport: vi.fn(),
  };
}

export function spySummaries() {
  return {
    scheduleFolderSummary: vi.fn(),
    deleteFolderSummaries: vi.fn(async () => {}),
  };
}
