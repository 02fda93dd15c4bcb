// The page's module: its closing statement starts the page in the fixed boot order.
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import './document.css';
import { getDb } from './data/db';
import { loadVaultRoot } from './editor/vaultRoot';
import { AppRoot } from './shell/AppRoot';
import { listenForWindowClose } from './shell/beforeClose';
import { boot } from './shell/boot';
import { firstScreenDrawn } from './shell/firstScreen';
import { readFirstFolders } from './shell/firstFolders';
import { useMobileLayout } from './shell/platformFlags';
import { applyStoredTheme } from './shell/storedTheme';
import { lazyModule } from './platform/lazyModule';
import { clearVaultResetFlag, isVaultResetPending } from './vault/commands';

const loadSteps = lazyModule('vault chain', () => import('./shell/vaultChainSteps'));
type StepName = keyof Awaited<ReturnType<typeof loadSteps>>;
/** The named step, run once its script has loaded. */
const step = (name: StepName) => async (): Promise<unknown> => (await loadSteps())[name]();

/** After a switch to another vault, the rows of the old one go before anything is drawn. */
async function finishVaultSwitch(): Promise<void> {
  if (!(await isVaultResetPending())) return;
  await step('resetDerivedTables')();
  await clearVaultResetFlag();
}

listenForWindowClose();

void boot({
  applyStoredTheme,
  // The database opens (two round trips) while the vault root and a pending reset are asked.
  settle: [loadVaultRoot, getDb],
  // The mobile layout reads its own first screen.
  beforeRender: useMobileLayout ? [finishVaultSwitch] : [finishVaultSwitch, readFirstFolders],
  // The first screen renders at once in the task the boot gives it, not in
  // later tasks of React's scheduler that other work could run ahead of.
  render: () => {
    const root = createRoot(document.getElementById('root')!);
    flushSync(() =>
      root.render(
        <StrictMode>
          <AppRoot />
        </StrictMode>,
      ),
    );
  },
  firstScreenDrawn,
  // startSync always last: it records sync as off when it is not connected.
  // The watcher listens before the reconcile scans, and applies what it heard once the reconcile has run.
  background: [step('initialVaultExport'), step('gatherVaultChanges'), step('reconcileVault'), step('startVaultWatcher'), step('startSync')],
});
