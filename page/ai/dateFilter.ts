// Date filters of the page's searches: a day range, an hour band, weekdays,
// and whether creation or modification time counts. A filter is checked when
// a model proposes it, tested in SQL or in memory, and labelled for the
// interface. Pure; only `dateFilterSql` concerns the database, as text.
import { parseDateExpression, WEEKDAY_NAMES } from './dateExpressions';
import type { QueryExtraction } from './prompts';

export interface DateFilter {
  /** "YYYY-MM-DD", inclusive local calendar days. */
  dateStart: string | null;
  dateEnd: string | null;
  /** The band hourStart <= hour < hourEnd; both set or both null. */
  hourStart: number | null;
  hourEnd: number | null;
  /** 0 (Sunday) to 6 (Saturday), sorted, 1 to 6 members. */
  weekdays: number[] | null;
  field: 'created' | 'updated';
}

export const EMPTY_DATE_FILTER: Readonly<DateFilter> = {
  dateStart: null,
  dateEnd: null,
  hourStart: null,
  hourEnd: null,
  weekdays: null,
  field: 'created',
};

/** True when the filter restricts anything. */
export function hasDateFilter(filter: DateFilter | null | undefined): boolean {
  if (!filter) return false;
  return Boolean(filter.dateStart || filter.dateEnd || filter.hourStart != null || filter.weekdays?.length);
}

/** Tests an item's local timestamp (creation or modification, by the filter's field). */
export function matchesDateFilter(
  row: { created_at?: string | null; updated_at?: string | null },
  filter: DateFilter | null | undefined,
): boolean {
  if (!filter || !hasDateFilter(filter)) return true;
  const stamp = (filter.field === 'updated' ? row.updated_at : row.created_at) ?? '';
  if (stamp.length < 10) return false;
  const day = stamp.slice(0, 10);
  if (filter.dateStart && day < filter.dateStart) return false;
  if (filter.dateEnd && day > filter.dateEnd) return false;
  if (filter.hourStart != null && filter.hourEnd != null) {
    const hour = Number.parseInt(stamp.slice(11, 13), 10);
    if (Number.isNaN(hour) || hour < filter.hourStart || hour >= filter.hourEnd) return false;
  }
  if (filter.weekdays?.length) {
    const [year, month, date] = day.split('-').map(Number);
    if (!filter.weekdays.includes(new Date(year, month - 1, date).getDay())) return false;
  }
  return true;
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;

const HOUR_BAND_NAMES: Readonly<Record<string, string>> = {
  '0-6': '새벽',
  '6-9': '아침',
  '0-12': '오전',
  '12-24': '오후',
  '18-21': '저녁',
  '21-24': '밤',
};

const isIntegerIn = (value: unknown, low: number, high: number): value is number =>
  Number.isInteger(value) && (value as number) >= low && (value as number) <= high;

/** A filter proposed by a model (snake-case keys), keeping only well-formed members. */
export function validateDateFilter(value: unknown): DateFilter {
  if (typeof value !== 'object' || value === null) return { ...EMPTY_DATE_FILTER };
  const proposed = value as Record<string, unknown>;
  const day = (member: unknown) => (typeof member === 'string' && DAY.test(member) ? member : null);
  let dateStart = day(proposed.date_start);
  let dateEnd = day(proposed.date_end);
  if (dateStart && dateEnd && dateStart > dateEnd) [dateStart, dateEnd] = [dateEnd, dateStart];

  const { hour_start: start, hour_end: end } = proposed;
  const hours = isIntegerIn(start, 0, 23) && isIntegerIn(end, 1, 24) && start < end;

  let weekdays: number[] | null = null;
  if (Array.isArray(proposed.weekdays)) {
    const days = [...new Set(proposed.weekdays.filter((d): d is number => isIntegerIn(d, 0, 6)))].sort((a, b) => a - b);
    // All seven days restrict nothing.
    if (days.length >= 1 && days.length <= 6) weekdays = days;
  }
  return {
    dateStart,
    dateEnd,
    hourStart: hours ? start : null,
    hourEnd: hours ? end : null,
    weekdays,
    field: proposed.field === 'updated' ? 'updated' : 'created',
  };
}

/** The query's date expression as an extraction without keywords. */
export function regexExtraction(query: string, now: Date = new Date()): QueryExtraction {
  const parsed = parseDateExpression(query, now);
  return {
    keywords: [],
    cleaned: parsed.cleaned,
    filter: { ...EMPTY_DATE_FILTER, dateStart: parsed.dateStart, dateEnd: parsed.dateEnd },
  };
}

/**
 * Adds the query's own date expression to a model's extraction that has no
 * filter. Keywords made of the date words are dropped; keywords the query does
 * not hold (translations) stay.
 */
export function mergeRegexDates(extraction: QueryExtraction, query: string, now: Date = new Date()): QueryExtraction {
  if (hasDateFilter(extraction.filter)) return extraction;
  const inQuery = parseDateExpression(query, now);
  if (!inQuery.dateStart && !inQuery.dateEnd) return extraction;
  const cleaned = parseDateExpression(extraction.cleaned, now).cleaned;
  return {
    keywords: extraction.keywords.filter((keyword) => !query.includes(keyword) || cleaned.includes(keyword)),
    cleaned,
    filter: { ...extraction.filter, dateStart: inQuery.dateStart, dateEnd: inQuery.dateEnd },
  };
}

/**
 * The filter as conditions to append to a WHERE clause that has one already
 * (each begins with " AND "), with its parameters in order. `alias` names the
 * items table in the caller's fixed SQL.
 */
export function dateFilterSql(filter: DateFilter, alias = 'i'): { sql: string; params: (string | number)[] } {
  const column = `${alias}.${filter.field === 'updated' ? 'updated_at' : 'created_at'}`;
  const hour = `CAST(strftime('%H', ${column}) AS INTEGER)`;
  let sql = '';
  const params: (string | number)[] = [];
  if (filter.dateStart) {
    sql += ` AND date(${column}) >= ?`;
    params.push(filter.dateStart);
  }
  if (filter.dateEnd) {
    sql += ` AND date(${column}) <= ?`;
    params.push(filter.dateEnd);
  }
  if (filter.hourStart != null && filter.hourEnd != null) {
    sql += ` AND ${hour} >= ? AND ${hour} < ?`;
    params.push(filter.hourStart, filter.hourEnd);
  }
  if (filter.weekdays?.length) {
    sql += ` AND CAST(strftime('%w', ${column}) AS INTEGER) IN (${filter.weekdays.map(() => '?').join(',')})`;
    params.push(...filter.weekdays);
  }
  return { sql, params };
}

/** The filter in words: 2026-03-05 · 오후(12~24시) · 일·토요일 · 작성일. */
export function dateFilterLabel(filter: DateFilter): string {
  const parts: string[] = [];
  if (filter.dateStart || filter.dateEnd) {
    parts.push(
      filter.dateStart === filter.dateEnd ? filter.dateStart! : `${filter.dateStart ?? ''} ~ ${filter.dateEnd ?? ''}`.trim(),
    );
  }
  if (filter.hourStart != null && filter.hourEnd != null) {
    const hours = `${filter.hourStart}~${filter.hourEnd}시`;
    const band = HOUR_BAND_NAMES[`${filter.hourStart}-${filter.hourEnd}`];
    parts.push(band ? `${band}(${hours})` : hours);
  }
  if (filter.weekdays?.length) parts.push(`${filter.weekdays.map((day) => WEEKDAY_NAMES[day]).join('·')}요일`);
  parts.push(filter.field === 'updated' ? '수정일' : '작성일');
  return parts.join(' · ');
}
