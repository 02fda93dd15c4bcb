// The page's own timestamp form: local time, no zone, microsecond digits.
import { toDbTime } from '../vault/times';

/** The local date and time as YYYY-MM-DDTHH:MM:SS.mmm followed by "000" (26 characters). */
export function nowLocalTimestamp(): string {
  return toDbTime(Date.now());
}

/**
 * The SET term that stamps `updated_at` with a bound time (bind it twice)
 * unless the row already holds a later one. A write whose time was taken
 * before another write ran must not move the row's time back: the start-up
 * catch-up re-exports only rows newer than their vault file.
 */
export const STAMP_UPDATED_AT = 'updated_at = CASE WHEN julianday(updated_at) > julianday(?) THEN updated_at ELSE ? END';
