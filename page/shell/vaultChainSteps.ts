// The vault chain's steps that need the importer, the export and sync. None
// of them runs before the first screen has drawn (except the rare reset after
// a vault switch), so they load as a script of their own.
export { initialVaultExport, reconcileVault, resetDerivedTables } from '../vault/reconcile';
export { gatherVaultChanges, startVaultWatcher } from '../vault/watcher';
export { startSync } from '../sync';
