// Calendar dates as the program stores them: "YYYY-MM-DD" with a four-digit
// year (0001 to 9999) and a day that exists in its month. Every date written
// to the database and every date read from a vault file passes
// `isCalendarDate`; the date fields stop their year part at four digits.

/** The latest date a date field takes; as its `max`, the engine's year part then ends after four digits. */
export const LAST_CALENDAR_DATE = '9999-12-31';

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

function daysInMonth(year: number, month: number): number {
  if (month === 2) return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** True for a "YYYY-MM-DD" text naming a day of the calendar. */
export function isCalendarDate(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const parts = DATE.exec(value);
  if (!parts) return false;
  const [year, month, day] = [Number(parts[1]), Number(parts[2]), Number(parts[3])];
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}
