// Public holidays of a calendar year: fetched from the holiday service once
// per year, kept in `holiday_cache` so the calendar works offline, refreshed
// in the background when the row has gone stale. Names are plain text and are
// only ever drawn as text.
import { getDb } from '../data/db';
import { nowLocalTimestamp } from '../data/timestamp';
import { fetch } from '../platform/http';
import { parseDbTime } from '../vault/times';

export interface Holiday {
  date: string;
  name: string;
}

/** Korean public holidays of Nager.Date; the year and the country follow in the path. */
export const HOLIDAY_ENDPOINT = 'https://date.nager.at/api/v3/PublicHolidays/';
const HOLIDAY_COUNTRY = 'KR';
const CONNECT_TIMEOUT_MS = 5000;
const IDLE_TIMEOUT_MS = 30_000;

const DAY_MS = 86_400_000;
const FRESH_DAYS_WITH_HOLIDAYS = 30;
const FRESH_DAYS_EMPTY = 1;

/** A row is fresh for 30 days when it holds holidays, for 1 day when it holds none. */
export function isHolidayCacheFresh(fetchedAt: string, count: number, now: number): boolean {
  const fetched = parseDbTime(fetchedAt);
  if (fetched === null) return false;
  return now - fetched < (count > 0 ? FRESH_DAYS_WITH_HOLIDAYS : FRESH_DAYS_EMPTY) * DAY_MS;
}

/** Date → the names of that date joined by ", ", in list order. */
export function holidaysByDate(holidays: readonly Holiday[]): Map<string, string> {
  const byDate = new Map<string, string>();
  for (const { date, name } of holidays) {
    const before = byDate.get(date);
    byDate.set(date, before === undefined ? name : `${before}, ${name}`);
  }
  return byDate;
}

/** The holidays of a cached payload; anything but a JSON array of holidays counts as none. */
export function parseHolidayPayload(text: string): Holiday[] {
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? keepHolidays(value) : [];
  } catch {
    return [];
  }
}

// Entries whose date and (Korean) name are both texts; everything else is dropped.
function keepHolidays(entries: readonly unknown[]): Holiday[] {
  const holidays: Holiday[] = [];
  for (const entry of entries) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { date, localName, name } = entry as Record<string, unknown>;
    const shown = typeof localName === 'string' ? localName : name;
    if (typeof date === 'string' && typeof shown === 'string') holidays.push({ date, name: shown });
  }
  return holidays;
}

/** The year's holidays from the service; fails on a transport error, a non-2xx status or an unexpected body. */
export async function fetchHolidays(year: number): Promise<Holiday[]> {
  const response = await fetch(`${HOLIDAY_ENDPOINT}${year}/${HOLIDAY_COUNTRY}`, {
    connectTimeout: CONNECT_TIMEOUT_MS,
    idleTimeout: IDLE_TIMEOUT_MS,
  });
  if (!response.ok) throw new Error(`holiday api ${response.status}`);
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    body = undefined;
  }
  if (!Array.isArray(body)) throw new Error('holiday api: unexpected response');
  return keepHolidays(body);
}

/** Fetches the year's holidays and stores them as the year's cache row. */
export async function refreshHolidayCache(year: number): Promise<Holiday[]> {
  const holidays = await fetchHolidays(year);
  const db = await getDb();
  await db.execute('INSERT OR REPLACE INTO holiday_cache (year, payload, count, fetched_at) VALUES (?, ?, ?, ?)', [
    year,
    JSON.stringify(holidays),
    holidays.length,
    nowLocalTimestamp(),
  ]);
  return holidays;
}

/** The year's holidays by date: the cache when fresh, the stale cache while refreshing, else a fetch; never fails. */
export async function loadHolidays(year: number): Promise<Map<string, string>> {
  const db = await getDb();
  const [row] = await db.select<{ payload: string; count: number; fetched_at: string }[]>(
    'SELECT payload, count, fetched_at FROM holiday_cache WHERE year = ?',
    [year],
  );
  if (row) {
    if (!isHolidayCacheFresh(row.fetched_at, row.count, Date.now())) {
      refreshHolidayCache(year).catch((error) => console.warn(`[holiday] refresh failed (year=${year})`, error));
    }
    return holidaysByDate(parseHolidayPayload(row.payload));
  }
  try {
    return holidaysByDate(await refreshHolidayCache(year));
  } catch (error) {
    console.warn(`[holiday] fetch failed (year=${year})`, error);
    return new Map();
  }
}

// One lookup per year for the page's lifetime, so calendars and quick month
// changes share it; an empty answer is forgotten so the year is asked again.
const lookups = new Map<number, Promise<Map<string, string>>>();

export function getHolidays(year: number): Promise<Map<string, string>> {
  const kept = lookups.get(year);
  if (kept) return kept;
  const forget = () => {
    if (lookups.get(year) === lookup) lookups.delete(year);
  };
  // A database failure rejects; like an empty answer it is not kept.
  const lookup = loadHolidays(year).then(
    (byDate) => {
      if (byDate.size === 0) forget();
      return byDate;
    },
    (error: unknown) => {
      forget();
      throw error;
    },
  );
  lookups.set(year, lookup);
  return lookup;
}
