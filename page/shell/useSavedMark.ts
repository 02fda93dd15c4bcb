// The "저장됨" mark that settings panels show for two seconds after a save.
import { useCallback, useEffect, useRef, useState } from 'react';

const SAVED_MARK_MS = 2000;

/** Answers whether the mark shows and the function that shows it (again) for 2000 ms. */
export function useSavedMark(): [boolean, () => void] {
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const show = useCallback(() => {
    setSaved(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setSaved(false), SAVED_MARK_MS);
  }, []);
  return [saved, show];
}
