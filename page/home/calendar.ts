// Pure date helpers of the month calendar: local calendar dates as
// "YYYY-MM-DD" texts and the six-week grid of a month. No clock is read here
// except through the `now` arguments' defaults.

export interface CalendarCell {
  date: string;
  day: number;
  /** 0 = Sunday … 6 = Saturday. */
  weekday: number;
  inMonth: boolean;
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

export function formatYmd(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function todayYmd(now: Date = new Date()): string {
  return formatYmd(now);
}

/** The 42 cells from the Sunday on or before the 1st of the month (1 to 12). */
export function monthGrid(year: number, month: number): CalendarCell[] {
  const lead = new Date(year, month - 1, 1).getDay();
  return Array.from({ length: 42 }, (_, i) => {
    const date = new Date(year, month - 1, 1 - lead + i);
    return {
      date: formatYmd(date),
      day: date.getDate(),
      weekday: date.getDay(),
      inMonth: date.getFullYear() === year && date.getMonth() === month - 1,
    };
  });
}

/** The month `n` months away (n may be negative). */
export function shiftMonth(year: number, month: number, n: number): { year: number; month: number } {
  const index = year * 12 + (month - 1) + n;
  return { year: Math.floor(index / 12), month: (((index % 12) + 12) % 12) + 1 };
}

/** The distinct years of the cells, ascending. */
export function yearsOfDates(cells: readonly CalendarCell[]): number[] {
  return [...new Set(cells.map((cell) => Number(cell.date.slice(0, 4))))].sort((a, b) => a - b);
}

/** "YYYY-MM-DD" → "MM-DD"; any other text comes back unchanged. */
export function monthDayLabel(date: string): string {
  return /^\d{4}-\d{2}-\d{2}$/.test(date) ? date.slice(5) : date;
}
