// Put into the running program by the vault benchmark: the page's reconcile,
// run again on demand so that it can be timed in the page itself.
export { reconcileVault } from '../../page/vault/reconcile';
