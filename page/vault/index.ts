// The vault layer: file formats, the native vault commands, write-through
// export with the vault index, and the importer with its start-up steps.
export { newUid, UID_PATTERN } from './uid';
export {
  attachmentMetaPath,
  cardsPath,
  FOLDER_FILE,
  folderDirName,
  folderUidOfItemPath,
  isSyncConflictName,
  itemFileName,
  MAX_NAME_CHARS,
  sanitizeFileName,
  summaryPath,
  tombstonePath,
  uidFromName,
  vaultFileClass,
  type VaultFileClass,
} from './names';
export { dbToIso, isoToDb, parseDbTime, parseIsoTime, toDbTime, toIsoWithOffset } from './times';
export {
  folderFileText,
  frontMatter,
  itemFileText,
  parseFolderFile,
  parseFrontMatter,
  parseItemFile,
  parseLayout,
  pruneEmpty,
  type FolderFrontMatter,
  type ItemFrontMatter,
  type ItemLayout,
} from './frontMatter';
export {
  parseSummaryFile,
  parseTombstone,
  summaryFileText,
  type AttachmentMeta,
  type CardsFile,
  type FolderSummaryFile,
  type Tombstone,
} from './jsonRecords';
export {
  clearVaultResetFlag,
  getVaultRoot,
  isVaultResetPending,
  vaultChangeLocation,
  vaultDelete,
  vaultDeleteMany,
  vaultInspectPath,
  vaultLocationInfo,
  vaultMigrateAttachments,
  vaultRead,
  vaultReadBytes,
  vaultReadEntries,
  vaultReadFiles,
  vaultRename,
  vaultScan,
  vaultScanChanges,
  vaultWrite,
  vaultWriteMany,
  type VaultChangeMode,
  type VaultChanges,
  type VaultFileEntry,
  type VaultFileMeta,
  type VaultLocationInfo,
  type VaultPathInfo,
  type VaultReadFile,
} from './commands';
export { isSelfWrite, markSelfWrite } from './selfWrites';
export { sha256Hex, type VaultIndexEntry } from './vaultIndex';
export {
  collectFolderSubtree,
  deleteFolderFiles,
  deleteItemFiles,
  enqueueSerial,
  exportAttachmentMeta,
  exportFolder,
  exportItem,
  exportSearchCards,
  queueItemExport,
  type FolderSubtree,
} from './export';
export { onVaultWriteFailure, retryFailedWrites, writeKeys, writeThrough } from './writeThrough';
export { applyVaultChanges } from './runImport';
export { emitVaultDataChanged, subscribeDataChanged } from './dataChanged';
export { initialVaultExport, reconcileVault, resetDerivedTables } from './reconcile';
export { gatherVaultChanges, startVaultWatcher, stopVaultWatcher } from './watcher';
