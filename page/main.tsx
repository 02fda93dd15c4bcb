// The page's module: its closing statement starts the page in the fixed boot order.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './document.css';
import { loadVaultRoot } from './editor/vaultRoot';
import { AppRoot } from './shell/AppRoot';
import { boot } from './shell/boot';
import { applyStoredTheme } from './shell/storedTheme';

void boot({
  applyStoredTheme,
  settle: [loadVaultRoot],
  // A pending vault reset belongs here, finished before anything is drawn.
  beforeRender: [],
  render: () =>
    createRoot(document.getElementById('root')!).render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    ),
  // In this order: initialVaultExport, reconcileVault, startVaultWatcher, startSync.
  background: [],
});
