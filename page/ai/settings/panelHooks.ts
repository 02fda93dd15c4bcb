// What every AI settings panel does the same way: read the settings once when
// it opens (a failed read leaves the fields empty), and run a write with a busy
// flag and an error line that keeps what the user typed.
import { useEffect, useState } from 'react';
import { dataApi, type AppSettings } from '../../data/dataApi';
import { errorMessage } from '../chatClient';

/** Hands the stored settings to `apply` once, unless the panel closed first. */
export function useSettingsOnOpen(apply: (settings: AppSettings) => void): void {
  useEffect(() => {
    let live = true;
    dataApi.getAppSettings().then(
      (settings) => live && apply(settings),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // Read once per opening: the panel owns its fields from then on.
  }, []);
}

export interface PanelAction {
  busy: boolean;
  error: string;
  setError(text: string): void;
  /** Runs `work`, showing its failure in the error line; answers whether it succeeded. */
  run(work: () => Promise<void>): Promise<boolean>;
}

export function usePanelAction(shared?: Pick<PanelAction, 'error' | 'setError'>): PanelAction {
  const [busy, setBusy] = useState(false);
  const [ownError, setOwnError] = useState('');
  const error = shared?.error ?? ownError;
  const setError = shared?.setError ?? setOwnError;
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await work();
      return true;
    } catch (failure) {
      setError(errorMessage(failure));
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}
