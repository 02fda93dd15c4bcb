// The items of the folder a board shows, for React: the runner
// (FolderItems.ts) made per folder, its first outline, and a reload on every
// change made elsewhere ("data-changed"). What the background reads is
// drawn as a transition, so that it never holds a gesture's frames.
import { startTransition, useCallback, useEffect, useRef, useState } from 'react';
import { loadOrderColumns } from '../board/boardStorage';
import { getFolderItems } from '../data/items';
import { loadFolderOutline } from '../data/folderRead';
import { whenIdleAfterFrame } from '../platform/frames';
import { subscribeDataChanged } from '../vault/dataChanged';
import { showErrorToast } from './errorToast';
import { FolderItems, type FolderItemsSnapshot } from './FolderItems';

/** The background waits for an idle moment, this long at most. */
const BACKGROUND_DELAY_MS = 1000;

/** Reads the outline again, with the columns of the board's stored sort key; a failure reaches the toast while the board is shown. */
function reloadOutline(items: FolderItems, refresh: boolean, shown: () => boolean): Promise<void> {
  return items.reload(loadOrderColumns(), refresh).catch((error: unknown) => {
    if (shown()) showErrorToast(error);
  });
}

const whenIdle = (work: () => void) => whenIdleAfterFrame(work, BACKGROUND_DELAY_MS);

export function useFolderItems(folderId: number) {
  const [snapshot, setSnapshot] = useState<FolderItemsSnapshot | null>(null);
  const runnerRef = useRef<FolderItems | null>(null);

  useEffect(() => {
    const shown = () => runnerRef.current === items;
    const items = new FolderItems(
      folderId,
      { outline: loadFolderOutline, records: getFolderItems },
      { whenIdle, onError: (error) => shown() && showErrorToast(error) },
    );
    runnerRef.current = items;
    items.subscribe((urgent) => {
      const next = items.snapshot();
      if (urgent) setSnapshot(next);
      else startTransition(() => setSnapshot(next));
    });
    void reloadOutline(items, false, shown);
    const stop = subscribeDataChanged(() => void reloadOutline(items, true, shown));
    return () => {
      stop();
      items.dispose();
      if (shown()) runnerRef.current = null;
    };
  }, [folderId]);

  /** Reads the outline again; with `refresh`, every record too (the folder changed elsewhere). */
  const reload = useCallback(async (refresh: boolean) => {
    const items = runnerRef.current;
    if (items) await reloadOutline(items, refresh, () => runnerRef.current === items);
  }, []);
  const runner = useCallback(() => runnerRef.current, []);

  return { snapshot, reload, runner };
}
