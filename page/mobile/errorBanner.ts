// The mobile layout's banner: the latest error's message. Each report clears
// the banner 4000 ms after it was made; a later report does not postpone the
// clearing an earlier one scheduled. A message whose cause is gone can be
// withdrawn sooner.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../shell/errorToast';

export const BANNER_MS = 4000;

export function useErrorBanner(): [string | null, (error: unknown) => void, (text: string) => void] {
  const [message, setMessage] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  const report = useCallback((error: unknown) => {
    setMessage(errorText(error));
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setMessage(null);
    }, BANNER_MS);
    timers.current.add(timer);
  }, []);
  const withdraw = useCallback((text: string) => setMessage((shown) => (shown === text ? null : shown)), []);
  return [message, report, withdraw];
}
