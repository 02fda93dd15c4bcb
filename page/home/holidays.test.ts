import { afterAll, beforeAll, beforeEach, describe, expect, onTestFinished, test, vi } from 'vitest';
import { startHolidayService, type FakeHolidayService } from '../../tests/fakes/holidayService';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { until } from '../../tests/support/until';
import { toDbTime } from '../vault/times';

// The shell's test host override, done here: the service's fixed host goes to the fake.
const target = vi.hoisted(() => ({ origin: '' }));
vi.mock('../platform/http', async () => {
  const { nodeHttp } = await import('../../tests/support/nodeHttp');
  return {
    fetch: (url: string, init: object) => {
      const parsed = new URL(url);
      if (parsed.hostname !== 'date.nager.at') throw new Error(`unexpected host ${parsed.hostname}`);
      return nodeHttp.fetch(target.origin + parsed.pathname + parsed.search, init);
    },
  };
});

const { fetchHolidays, getHolidays, holidaysByDate, isHolidayCacheFresh, loadHolidays, parseHolidayPayload } = await import(
  './holidays'
);
const { httpCalls } = await import('../../tests/support/nodeHttp');

const DAY = 86_400_000;
const NOW = new Date(2026, 4, 20, 12, 0).getTime();
const { sql } = useSqlFacility();
let service: FakeHolidayService;

beforeAll(async () => {
  service = await startHolidayService();
  target.origin = service.origin;
});
afterAll(() => service.close());

const cacheRow = (year: number) =>
  sql.database().prepare('SELECT payload, count, fetched_at FROM holiday_cache WHERE year = ?').get(year) as
    | { payload: string; count: number; fetched_at: string }
    | undefined;
const storeRow = (year: number, payload: string, count: number, fetchedAt: string) =>
  sql.database().prepare('INSERT INTO holiday_cache (year, payload, count, fetched_at) VALUES (?, ?, ?, ?)').run(year, payload, count, fetchedAt);
const waitUntil = (check: () => boolean) => until(() => expect(check()).toBe(true));

describe('isHolidayCacheFresh at a fixed now', () => {
  test.each([
    [29 * DAY, 15, true],
    [31 * DAY, 15, false],
    [30 * DAY, 15, false],
    [23 * 3_600_000, 0, true],
    [25 * 3_600_000, 0, false],
    [-DAY, 3, true],
  ])('fetched %i ms ago with %i holidays: %s', (age, count, fresh) => {
    expect(isHolidayCacheFresh(toDbTime(NOW - age), count, NOW)).toBe(fresh);
  });

  test.each(['', 'yesterday', '2026-13-01T00:00:00'])('an unreadable time %j is not fresh', (text) => {
    expect(isHolidayCacheFresh(text, 10, NOW)).toBe(false);
  });

  test('the schema default form is read too', () => {
    expect(isHolidayCacheFresh('2026-05-19 12:00:00', 10, NOW)).toBe(true);
  });
});

test('holidaysByDate joins the names of one date in list order', () => {
  const byDate = holidaysByDate([
    { date: '2026-05-05', name: '어린이날' },
    { date: '2026-05-24', name: '부처님 오신 날' },
    { date: '2026-05-05', name: '<b>대체</b>' },
  ]);
  expect([...byDate]).toEqual([
    ['2026-05-05', '어린이날, <b>대체</b>'],
    ['2026-05-24', '부처님 오신 날'],
  ]);
});

test.each([
  ['not json', []],
  ['{"data":[]}', []],
  ['null', []],
  ['[{"date":"2026-01-01","name":"신정"},{"date":"2026-03-01"},7]', [{ date: '2026-01-01', name: '신정' }]],
])('parseHolidayPayload(%j)', (text, holidays) => {
  expect(parseHolidayPayload(text)).toEqual(holidays);
});

describe('fetchHolidays', () => {
  test('asks for the year with a 5 s connect timeout and keeps entries with a date and a name', async () => {
    service.setYear(2030, [
      { date: '2030-01-01', localName: '신정' },
      { date: '2030-03-01', localName: '3·1절' },
    ]);
    httpCalls.length = 0;
    expect(await fetchHolidays(2030)).toEqual([
      { date: '2030-01-01', name: '신정' },
      { date: '2030-03-01', name: '3·1절' },
    ]);
    expect(httpCalls).toEqual([
      { url: `${service.origin}/api/v3/PublicHolidays/2030/KR`, method: 'GET', connectTimeout: 5000, idleTimeout: 30_000 },
    ]);
  });

  test.each([
    [{ status: 503, rawBody: '[]' }, 'holiday api 503'],
    [{ rawBody: '{"data":[]}' }, 'holiday api: unexpected response'],
    [{ rawBody: '<html>' }, 'holiday api: unexpected response'],
  ])('%j fails with %j', async (fault, message) => {
    service.failYear(2031, fault);
    await expect(fetchHolidays(2031)).rejects.toThrow(message);
  });

  test('an entry with neither name is dropped; the English name stands in for a missing Korean one', async () => {
    service.failYear(2032, {
      rawBody: JSON.stringify([
        { date: '2032-01-01', name: "New Year's Day" },
        { date: '2032-05-05' },
        { date: 20320606, localName: '현충일' },
      ]),
    });
    expect(await fetchHolidays(2032)).toEqual([{ date: '2032-01-01', name: "New Year's Day" }]);
  });
});

describe('loadHolidays', () => {
  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    return () => warn.mockRestore();
  });

  test('no row: fetches, stores the row and answers the map', async () => {
    service.setYear(2033, [{ date: '2033-10-03', localName: '개천절' }]);
    expect([...(await loadHolidays(2033))]).toEqual([['2033-10-03', '개천절']]);
    expect(cacheRow(2033)).toMatchObject({ payload: '[{"date":"2033-10-03","name":"개천절"}]', count: 1 });
    expect(Date.now() - new Date(cacheRow(2033)!.fetched_at.slice(0, 23)).getTime()).toBeLessThan(60_000);
  });

  test('a fresh row is used without a request', async () => {
    storeRow(2034, '[{"date":"2034-12-25","name":"기독탄신일"}]', 15, toDbTime(Date.now() - 29 * DAY));
    expect([...(await loadHolidays(2034))]).toEqual([['2034-12-25', '기독탄신일']]);
    expect(service.requests(2034)).toBe(0);
  });

  test('a stale row answers at once and is refreshed in the background', async () => {
    storeRow(2035, '[{"date":"2035-01-01","name":"옛 이름"}]', 15, toDbTime(Date.now() - 31 * DAY));
    service.setYear(2035, [{ date: '2035-01-01', localName: '신정' }]);
    expect([...(await loadHolidays(2035))]).toEqual([['2035-01-01', '옛 이름']]);
    await waitUntil(() => cacheRow(2035)?.payload === '[{"date":"2035-01-01","name":"신정"}]');
  });

  test('an empty row fetched 25 hours ago is refreshed; a failed refresh keeps it and warns', async () => {
    storeRow(2036, '[]', 0, toDbTime(Date.now() - 25 * 3_600_000));
    service.failYear(2036, { status: 500 });
    expect((await loadHolidays(2036)).size).toBe(0);
    await waitUntil(() => warn.mock.calls.length > 0);
    expect(warn).toHaveBeenCalledWith('[holiday] refresh failed (year=2036)', expect.any(Error));
    expect(service.requests(2036)).toBe(1);
    expect(cacheRow(2036)?.payload).toBe('[]');
  });

  test('no row and a failed fetch: an empty map and a warning, nothing stored', async () => {
    service.failYear(2037, { rawBody: '"not a list"' });
    expect((await loadHolidays(2037)).size).toBe(0);
    expect(warn).toHaveBeenCalledWith('[holiday] fetch failed (year=2037)', expect.any(Error));
    expect(cacheRow(2037)).toBeUndefined();
  });

  test('a row whose payload is not an array counts as no holidays', async () => {
    storeRow(2038, '{"oops":1}', 3, toDbTime(Date.now()));
    expect((await loadHolidays(2038)).size).toBe(0);
  });
});

describe('getHolidays', () => {
  test('concurrent calls share one request per year', async () => {
    service.setYear(2039, [{ date: '2039-08-15', localName: '광복절' }]);
    const answers = await Promise.all([getHolidays(2039), getHolidays(2039), getHolidays(2039)]);
    expect(answers[0]).toBe(answers[2]);
    expect(service.requests(2039)).toBe(1);
    await getHolidays(2039);
    expect(service.requests(2039)).toBe(1);
  });

  test('an empty answer is forgotten, so the year is asked again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    onTestFinished(() => warn.mockRestore());
    service.failYear(2040, { status: 502 });
    expect((await getHolidays(2040)).size).toBe(0);
    service.setYear(2040, [{ date: '2040-06-06', localName: '현충일' }]);
    expect([...(await getHolidays(2040))]).toEqual([['2040-06-06', '현충일']]);
    expect(service.requests(2040)).toBe(2);
  });
});
