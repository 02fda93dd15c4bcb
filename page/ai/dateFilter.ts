// Date filters of the page's searches: a day range, an hour band, weekdays,
// and whether creation or modification time counts.
//
// `hasDateFilter` and `matchesDateFilter` are final. The Korean date
// expression parser behind `regexExtraction` comes with the date-expression
// feature; until then `regexExtraction` fails.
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

/** The query's date expression as an extraction without keywords. */
export function regexExtraction(_query: string): QueryExtraction {
  throw new Error('regexExtraction: the date expression parser is not built yet');
}
