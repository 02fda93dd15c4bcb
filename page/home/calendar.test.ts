import { describe, expect, test } from 'vitest';
import { formatYmd, monthDayLabel, monthGrid, shiftMonth, todayYmd, yearsOfDates } from './calendar';

describe('monthGrid', () => {
  test.each([
    // year, month, first cell, last cell, in-month count
    [2026, 2, '2026-02-01', '2026-03-14', 28],
    [2026, 1, '2025-12-28', '2026-02-07', 31],
    [2024, 2, '2024-01-28', '2024-03-09', 29],
    [2026, 8, '2026-07-26', '2026-09-05', 31],
  ])('%i-%i spans %s to %s', (year, month, first, last, inMonth) => {
    const cells = monthGrid(year, month);
    expect(cells).toHaveLength(42);
    expect(cells[0]).toMatchObject({ date: first, weekday: 0 });
    expect(cells[41]).toMatchObject({ date: last, weekday: 6 });
    expect(cells.filter((cell) => cell.inMonth)).toHaveLength(inMonth);
    expect(cells.find((cell) => cell.inMonth)?.day).toBe(1);
  });

  test('weekdays run Sunday to Saturday in every row', () => {
    expect(monthGrid(2026, 5).map((cell) => cell.weekday)).toEqual(Array.from({ length: 42 }, (_, i) => i % 7));
  });
});

test.each([
  [2026, 1, -1, 2025, 12],
  [2026, 12, 1, 2027, 1],
  [2026, 3, -15, 2024, 12],
  [2026, 3, 0, 2026, 3],
  [2026, 11, 26, 2029, 1],
])('shiftMonth(%i, %i, %i) is %i-%i', (year, month, n, toYear, toMonth) => {
  expect(shiftMonth(year, month, n)).toEqual({ year: toYear, month: toMonth });
});

test('yearsOfDates of a January grid holds the previous year first', () => {
  expect(yearsOfDates(monthGrid(2026, 1))).toEqual([2025, 2026]);
  expect(yearsOfDates(monthGrid(2026, 6))).toEqual([2026]);
});

test('formatYmd pads; todayYmd reads the given now', () => {
  expect(formatYmd(new Date(987, 0, 5))).toBe('0987-01-05');
  expect(todayYmd(new Date(2026, 11, 16, 23, 59))).toBe('2026-12-16');
});

test.each([
  ['2026-03-09', '03-09'],
  ['2026-3-9', '2026-3-9'],
  ['', ''],
])('monthDayLabel(%j) is %j', (input, label) => {
  expect(monthDayLabel(input)).toBe(label);
});
