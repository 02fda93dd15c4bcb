// The page's own timestamp form: local time, no zone, microsecond digits.
import { toDbTime } from '../vault/times';

/** The local date and time as YYYY-MM-DDTHH:MM:SS.mmm followed by "000" (26 characters). */
export function nowLocalTimestamp(): string {
  return toDbTime(Date.now());
}
