// The two time forms of the vault layer. Rows hold local wall-clock time
// without a zone (YYYY-MM-DDTHH:MM:SS.mmm000, or "YYYY-MM-DD HH:MM:SS" from
// schema defaults); vault files hold ISO 8601 with the local offset, so that a
// file carried to another time zone still names the same instant.

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

// Date, time, optional fraction and optional zone; "T" or a blank between date and time.
const ISO_TIME =
  /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?(Z|[+-]\d{2}(?::?\d{2})?)?$/i;

function localDate(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function localClock(date: Date): string {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
}

/** Local time of the instant as the rows hold it: milliseconds followed by "000". */
export function toDbTime(ms: number): string {
  const date = new Date(ms);
  return `${localDate(date)}T${localClock(date)}000`;
}

/** ISO 8601 with this device's offset at that instant, "+" for zero: 2026-07-01T09:00:00.000+09:00. */
export function toIsoWithOffset(ms: number): string {
  const date = new Date(ms);
  const east = -date.getTimezoneOffset();
  const sign = east >= 0 ? '+' : '-';
  const offset = Math.abs(east);
  return `${localDate(date)}T${localClock(date)}${sign}${pad(Math.floor(offset / 60))}:${pad(offset % 60)}`;
}

/**
 * Milliseconds since the epoch of an ISO 8601 text; a text without an offset
 * is local time (a date alone is local midnight). Null when it is not one.
 */
export function parseIsoTime(text: string | null | undefined): number | null {
  const match = text ? ISO_TIME.exec(text.trim()) : null;
  if (!match) return null;
  const [, y, mo, d, h = '0', mi = '0', s = '0', fraction = '', zone] = match;
  const fields = [Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), Number(fraction.padEnd(3, '0').slice(0, 3))] as const;
  // Date would roll 2026-02-30 or 25:00 over into a valid instant; such texts are not times.
  const utc = Date.UTC(...fields);
  const check = new Date(utc);
  if (check.getUTCMonth() !== fields[1] || check.getUTCDate() !== fields[2] || fields[3] > 23 || fields[4] > 59 || fields[5] > 59) {
    return null;
  }
  let ms: number;
  if (zone === undefined) {
    ms = new Date(...fields).getTime();
  } else if (zone.toUpperCase() === 'Z') {
    ms = utc;
  } else {
    const digits = zone.slice(1).replace(':', '');
    const minutes = Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2) || '0');
    ms = utc - (zone[0] === '-' ? -1 : 1) * minutes * 60_000;
  }
  return Number.isFinite(ms) ? ms : null;
}

/** A row's time as milliseconds; schema defaults ("YYYY-MM-DD HH:MM:SS") are read too. */
export function parseDbTime(text: string | null | undefined): number | null {
  if (!text) return null;
  return parseIsoTime(text.includes('T') ? text : text.replace(' ', 'T'));
}

export function dbToIso(text: string | null | undefined): string | null {
  const ms = parseDbTime(text);
  return ms === null ? null : toIsoWithOffset(ms);
}

/** A vault time as this device's local wall-clock time of the same instant. */
export function isoToDb(text: string | null | undefined): string | null {
  const ms = parseIsoTime(text);
  return ms === null ? null : toDbTime(ms);
}
