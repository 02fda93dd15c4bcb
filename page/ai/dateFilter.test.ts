// The Korean date grammar and the date filters, at fixed instants read in
// Asia/Seoul. Node re-reads TZ when it changes, so setting it here is enough
// for this file's worker; the first test proves it took.
process.env.TZ = 'Asia/Seoul';

import Database from 'better-sqlite3';
import { describe, expect, test } from 'vitest';
import { cleanQueryText, parseDateExpression } from './dateExpressions';
import {
  dateFilterLabel,
  dateFilterSql,
  EMPTY_DATE_FILTER,
  matchesDateFilter,
  mergeRegexDates,
  regexExtraction,
  validateDateFilter,
  type DateFilter,
} from './dateFilter';

// Wednesday 18 March 2026, 08:30 in Seoul: still the 17th in UTC.
const WEDNESDAY = new Date('2026-03-17T23:30:00Z');
const SUNDAY = new Date('2026-03-22T10:00:00+09:00');
const JANUARY = new Date('2026-01-10T09:00:00+09:00');
const MARCH_FIRST = new Date('2026-03-01T00:10:00+09:00');
const IN_2028 = new Date('2028-06-01T12:00:00+09:00');

test('the zone is Seoul for this file', () => {
  expect(WEDNESDAY.getDate()).toBe(18);
  expect(WEDNESDAY.getHours()).toBe(8);
});

describe('parseDateExpression', () => {
  // phrase, now, [start, end] or null, cleaned text
  const cases: [string, Date, [string, string] | null, string][] = [
    ['어제 쓴 메모', WEDNESDAY, ['2026-03-17', '2026-03-17'], '메모'],
    ['최근에 작성한 회의록', WEDNESDAY, ['2026-03-12', '2026-03-18'], '회의록'],
    ['오늘 말고 어제', WEDNESDAY, ['2026-03-17', '2026-03-17'], '오늘 말고'],
    ['오늘', WEDNESDAY, ['2026-03-18', '2026-03-18'], ''],
    ['그저께 만든 표', WEDNESDAY, ['2026-03-16', '2026-03-16'], '표'],
    ['그제의 일기', WEDNESDAY, ['2026-03-16', '2026-03-16'], '일기'],
    ['최근 3일 메모', WEDNESDAY, ['2026-03-16', '2026-03-18'], '메모'],
    ['최근 30 일', WEDNESDAY, ['2026-02-17', '2026-03-18'], ''],
    ['최근 0일', WEDNESDAY, ['2026-03-18', '2026-03-18'], ''],
    ['3일 전 메모', WEDNESDAY, ['2026-03-15', '2026-03-15'], '메모'],
    ['20 일 전에 등록된 할일', WEDNESDAY, ['2026-02-26', '2026-02-26'], '할일'],
    ['3월 5일 일기', WEDNESDAY, ['2026-03-05', '2026-03-05'], '일기'],
    ['2024년 3월 5일', WEDNESDAY, ['2026-03-05', '2026-03-05'], '2024년'],
    ['2월 30일 일정', WEDNESDAY, ['2026-02-01', '2026-02-28'], '30일 일정'],
    ['2월 29일 일정', IN_2028, ['2028-02-29', '2028-02-29'], '일정'],
    ['2024.3.5 메모', WEDNESDAY, ['2024-03-05', '2024-03-05'], '메모'],
    ['2024/3/5 메모', WEDNESDAY, ['2024-03-05', '2024-03-05'], '메모'],
    ['메모 2024-03-05에 작성한 것', WEDNESDAY, ['2024-03-05', '2024-03-05'], '메모 것'],
    ['2024-02-30', WEDNESDAY, null, '2024-02-30'],
    ['2024-13-01', WEDNESDAY, null, '2024-13-01'],
    ['12월 회의', WEDNESDAY, ['2026-12-01', '2026-12-31'], '회의'],
    ['13월 보고서', WEDNESDAY, null, '13월 보고서'],
    ['0월 어제', WEDNESDAY, ['2026-03-17', '2026-03-17'], '0월'],
    ['이번 주 회의', WEDNESDAY, ['2026-03-16', '2026-03-22'], '회의'],
    ['금주에 만든 카드', WEDNESDAY, ['2026-03-16', '2026-03-22'], '카드'],
    ['이번주', SUNDAY, ['2026-03-16', '2026-03-22'], ''],
    ['지난주 회의', WEDNESDAY, ['2026-03-09', '2026-03-15'], '회의'],
    ['저번 주', SUNDAY, ['2026-03-09', '2026-03-15'], ''],
    ['지난주', JANUARY, ['2025-12-29', '2026-01-04'], ''],
    ['이번 달 지출', WEDNESDAY, ['2026-03-01', '2026-03-31'], '지출'],
    ['이달의 목표', WEDNESDAY, ['2026-03-01', '2026-03-31'], '목표'],
    ['지난달 보고서', WEDNESDAY, ['2026-02-01', '2026-02-28'], '보고서'],
    ['저번달', JANUARY, ['2025-12-01', '2025-12-31'], ''],
    ['어제', MARCH_FIRST, ['2026-02-28', '2026-02-28'], ''],
    ['올해  목표  정리', WEDNESDAY, ['2026-01-01', '2026-12-31'], '목표 정리'],
    ['회의록', WEDNESDAY, null, '회의록'],
  ];
  test.each(cases)('%s', (phrase, now, range, cleaned) => {
    expect(parseDateExpression(phrase, now)).toEqual({
      dateStart: range?.[0] ?? null,
      dateEnd: range?.[1] ?? null,
      cleaned,
    });
  });
});

describe('validateDateFilter', () => {
  const cases: [string, unknown, Partial<DateFilter>][] = [
    ['not an object', 'yesterday', {}],
    ['null', null, {}],
    ['dates swapped into order', { date_start: '2026-03-10', date_end: '2026-03-01' }, { dateStart: '2026-03-01', dateEnd: '2026-03-10' }],
    ['a date of the wrong form', { date_start: '2026-3-1', date_end: '2026-03-10' }, { dateEnd: '2026-03-10' }],
    ['an hour pair', { hour_start: 18, hour_end: 21 }, { hourStart: 18, hourEnd: 21 }],
    ['equal hours', { hour_start: 12, hour_end: 12 }, {}],
    ['one hour alone', { hour_start: 9 }, {}],
    ['hours out of range', { hour_start: 0, hour_end: 25 }, {}],
    ['hours as text', { hour_start: '6', hour_end: '9' }, {}],
    ['weekdays sorted without repeats or strays', { weekdays: [6, 0, 6, 9, 2.5, '1'] }, { weekdays: [0, 6] }],
    ['all seven weekdays', { weekdays: [0, 1, 2, 3, 4, 5, 6] }, {}],
    ['no weekday left', { weekdays: [7] }, {}],
    ['modification time', { field: 'updated' }, { field: 'updated' }],
    ['an unknown field', { field: 'deleted' }, {}],
  ];
  test.each(cases)('%s', (_name, value, expected) => {
    expect(validateDateFilter(value)).toEqual({ ...EMPTY_DATE_FILTER, ...expected });
  });
});

describe('dateFilterLabel', () => {
  const cases: [Partial<DateFilter>, string][] = [
    [{}, '작성일'],
    [{ field: 'updated' }, '수정일'],
    [{ dateStart: '2026-03-05', dateEnd: '2026-03-05' }, '2026-03-05 · 작성일'],
    [{ dateStart: '2026-03-01', dateEnd: '2026-03-05' }, '2026-03-01 ~ 2026-03-05 · 작성일'],
    [{ dateStart: '2026-03-01' }, '2026-03-01 ~ · 작성일'],
    [{ dateEnd: '2026-03-05' }, '~ 2026-03-05 · 작성일'],
    [{ hourStart: 12, hourEnd: 24 }, '오후(12~24시) · 작성일'],
    [{ hourStart: 0, hourEnd: 6 }, '새벽(0~6시) · 작성일'],
    [{ hourStart: 10, hourEnd: 15 }, '10~15시 · 작성일'],
    [{ weekdays: [0, 6], field: 'updated' }, '일·토요일 · 수정일'],
    [
      { dateStart: '2026-03-09', dateEnd: '2026-03-15', hourStart: 21, hourEnd: 24, weekdays: [1, 3] },
      '2026-03-09 ~ 2026-03-15 · 밤(21~24시) · 월·수요일 · 작성일',
    ],
  ];
  test.each(cases)('%j', (filter, label) => {
    expect(dateFilterLabel({ ...EMPTY_DATE_FILTER, ...filter })).toBe(label);
  });
});

describe('dateFilterSql and matchesDateFilter', () => {
  // Local timestamps as the page stores them; 2026-03-14 is a Saturday. Row 5
  // has no creation time and passes no filter that restricts it.
  const rows = [
    { id: 1, created_at: '2026-03-14T08:15:00.000000', updated_at: '2026-03-18T22:00:00.000000' },
    { id: 2, created_at: '2026-03-15T13:00:00.000000', updated_at: '2026-03-15T13:00:00.000000' },
    { id: 3, created_at: '2026-03-16T21:30:00.000000', updated_at: '2026-03-17T06:59:59.000000' },
    { id: 4, created_at: '2026-03-17T00:00:00.000000', updated_at: '2026-03-17T12:00:00.000000' },
    { id: 5, created_at: '', updated_at: '2026-03-17T12:00:00.000000' },
  ];
  const database = new Database(':memory:');
  database.exec('CREATE TABLE project_items (id INTEGER PRIMARY KEY, created_at TEXT, updated_at TEXT)');
  const insert = database.prepare('INSERT INTO project_items VALUES (?, ?, ?)');
  for (const row of rows) insert.run(row.id, row.created_at, row.updated_at);

  const filters: [string, Partial<DateFilter>, number[]][] = [
    ['no restriction', {}, [1, 2, 3, 4, 5]],
    ['a day range', { dateStart: '2026-03-15', dateEnd: '2026-03-16' }, [2, 3]],
    ['an open end', { dateStart: '2026-03-16' }, [3, 4]],
    ['an hour band', { hourStart: 21, hourEnd: 24 }, [3]],
    ['the band ends before its end hour', { hourStart: 0, hourEnd: 8 }, [4]],
    ['the weekend', { weekdays: [0, 6] }, [1, 2]],
    ['modification time', { field: 'updated', dateStart: '2026-03-17', hourStart: 6, hourEnd: 13 }, [3, 4, 5]],
    ['everything at once', { dateStart: '2026-03-14', dateEnd: '2026-03-17', hourStart: 8, hourEnd: 14, weekdays: [0, 6] }, [1, 2]],
  ];
  test.each(filters)('%s: SQL and memory pick the same rows', (_name, partial, ids) => {
    const filter = { ...EMPTY_DATE_FILTER, ...partial };
    const { sql, params } = dateFilterSql(filter, 'x');
    const selected = database
      .prepare(`SELECT id FROM project_items x WHERE 1 = 1${sql} ORDER BY id`)
      .all(...params)
      .map((row) => (row as { id: number }).id);
    expect(rows.filter((row) => matchesDateFilter(row, filter)).map((row) => row.id)).toEqual(ids);
    expect(selected).toEqual(ids);
  });

  test('the SQL text and its parameters', () => {
    expect(dateFilterSql(EMPTY_DATE_FILTER)).toEqual({ sql: '', params: [] });
    expect(
      dateFilterSql({ dateStart: '2026-03-01', dateEnd: null, hourStart: 12, hourEnd: 24, weekdays: [1, 2], field: 'updated' }),
    ).toEqual({
      sql:
        " AND date(i.updated_at) >= ?" +
        " AND CAST(strftime('%H', i.updated_at) AS INTEGER) >= ? AND CAST(strftime('%H', i.updated_at) AS INTEGER) < ?" +
        " AND CAST(strftime('%w', i.updated_at) AS INTEGER) IN (?,?)",
      params: ['2026-03-01', 12, 24, 1, 2],
    });
  });
});

describe('extractions from the pattern parser', () => {
  test('regexExtraction carries the dates and no keywords', () => {
    expect(regexExtraction('어제 회의록', WEDNESDAY)).toEqual({
      keywords: [],
      cleaned: '회의록',
      filter: { ...EMPTY_DATE_FILTER, dateStart: '2026-03-17', dateEnd: '2026-03-17' },
    });
  });

  test('mergeRegexDates fills a model extraction that has no filter', () => {
    const fromModel = { keywords: ['어제', '회의록', 'meeting notes'], cleaned: '어제 회의록', filter: { ...EMPTY_DATE_FILTER, field: 'updated' as const } };
    expect(mergeRegexDates(fromModel, '어제 고친 회의록', WEDNESDAY)).toEqual({
      keywords: ['회의록', 'meeting notes'],
      cleaned: '회의록',
      filter: { ...EMPTY_DATE_FILTER, field: 'updated', dateStart: '2026-03-17', dateEnd: '2026-03-17' },
    });
  });

  test('mergeRegexDates leaves a restricting filter or an undated query alone', () => {
    const hours = { keywords: ['일기'], cleaned: '일기', filter: { ...EMPTY_DATE_FILTER, hourStart: 18, hourEnd: 21 } };
    expect(mergeRegexDates(hours, '어제 저녁 일기', WEDNESDAY)).toBe(hours);
    const plain = { keywords: ['일기'], cleaned: '일기', filter: { ...EMPTY_DATE_FILTER } };
    expect(mergeRegexDates(plain, '일기', WEDNESDAY)).toBe(plain);
  });

  test.each([
    ['어제 오후에 쓴 배포 메모', '배포 메모'],
    ['주말에 수정한 일정', '일정'],
    ['최근 월요일에 적은 회의록', '회의록'],
    ['평일 아침 운동', '운동'],
    ['서버 배포', '서버 배포'],
  ])('cleanQueryText(%s)', (query, cleaned) => {
    expect(cleanQueryText(query, WEDNESDAY)).toBe(cleaned);
  });
});
