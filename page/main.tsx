// The page's module: its closing statement starts the page in the fixed boot order.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './document.css';
import { loadVaultRoot } from './editor/vaultRoot';
import { AppRoot } from './shell/AppRoot';
import { listenForWindowClose } from './shell/beforeClose';
import { boot } from './shell/boot';
import { firstScreenDrawn } from './shell/firstScreen';
import { applyStoredTheme } from './shell/storedTheme';
import { startSync } from './sync';
import {
  clearVaultResetFlag,
  initialVaultExport,
  isVaultResetPending,
  reconcileVault,
  resetDerivedTables,
  startVaultWatcher,
} from './vault';

/** After a switch to another vault, the rows of the old one go before anything is drawn. */
async function finishVaultSwitch(): Promise<void> {
  if (!(await isVaultResetPending())) return;
  await resetDerivedTables();
  await clearVaultResetFlag();
}

listenForWindowClose();

void boot({
  applyStoredTheme,
  settle: [loadVaultRoot],
  beforeRender: [finishVaultSwitch],
  render: () =>
    createRoot(document.getElementById('root')!).render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    ),
  firstScreenDrawn,
  // startSync always last: it records sync as off when it is not connected.
  background: [initialVaultExport, reconcileVault, startVaultWatcher, startSync],
});
