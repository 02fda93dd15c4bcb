// @vitest-environment jsdom
// The calendar's head and grid with the holiday lookups held by the test, so
// that answers can arrive late and out of order.
import { act } from 'react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { useReactRoot } from '../../tests/support/reactRoot';

const lookups = vi.hoisted(() => new Map<number, (byDate: Map<string, string>) => void>());
vi.mock('./holidays', () => ({
  getHolidays: (year: number) => new Promise<Map<string, string>>((resolve) => lookups.set(year, resolve)),
}));
const { MonthCalendar } = await import('./MonthCalendar');

const view = useReactRoot();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 0, 15, 9, 0));
  lookups.clear();
  act(() => view.root.render(<MonthCalendar />));
});

afterEach(() => vi.useRealTimers());

const title = () => view.container.querySelector('.home-cal-title')!.textContent;
const cell = (date: string) => view.container.querySelector<HTMLButtonElement>(`[data-date="${date}"]`)!;
const press = (selector: string) => act(() => view.container.querySelector<HTMLButtonElement>(selector)!.click());
const answer = (year: number, entries: [string, string][]) => act(async () => lookups.get(year)!(new Map(entries)));

test('January asks both years of its grid and shows their holidays; Saturday holidays are red', async () => {
  expect(title()).toBe('2026년 1월');
  expect([...lookups.keys()]).toEqual([2025, 2026]);
  await answer(2025, [['2025-12-31', '<i>말일</i>']]);
  await answer(2026, [['2026-01-03', '토요 휴일']]);
  expect(cell('2025-12-31').title).toBe('2025-12-31 <i>말일</i>');
  expect(cell('2025-12-31').querySelector('i')).toBeNull();
  expect(cell('2025-12-31').className).toBe('home-cal-cell outside holiday');
  expect(cell('2026-01-03').className).toBe('home-cal-cell holiday');
  expect(cell('2026-01-04').className).toBe('home-cal-cell sunday');
  expect(cell('2026-01-10').className).toBe('home-cal-cell saturday');
  expect(cell('2026-01-15').className).toBe('home-cal-cell today');
  expect(cell('2026-01-16').title).toBe('2026-01-16');
});

test('an answer for a grid that was replaced meanwhile is dropped', async () => {
  const first = lookups.get(2026)!;
  press('[title="다음 달"]');
  expect(title()).toBe('2026년 2월');
  const february = lookups.get(2026)!;
  await act(async () => first(new Map([['2026-02-11', '늦은 답']])));
  expect(cell('2026-02-11').textContent).toBe('11');
  await act(async () => february(new Map([['2026-02-17', '설날']])));
  expect(cell('2026-02-17').textContent).toBe('17설날');
});

test('previous, next and "오늘" move the month', () => {
  press('[title="이전 달"]');
  press('[title="이전 달"]');
  expect(title()).toBe('2025년 11월');
  press('.home-cal-today');
  expect(title()).toBe('2026년 1월');
  press('[title="다음 달"]');
  expect(view.container.querySelectorAll('.home-cal-cell')).toHaveLength(42);
  expect(view.container.querySelector('.home-cal-cell')!.getAttribute('data-date')).toBe('2026-02-01');
});
