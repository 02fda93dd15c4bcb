import { afterEach, describe, expect, test } from 'vitest';
import { dbToIso, isoToDb, parseDbTime, parseIsoTime, toDbTime, toIsoWithOffset } from './times';

// Node reads TZ again whenever it is set, so one file can try several zones.
const originalZone = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalZone;
});
const inZone = (zone: string) => {
  process.env.TZ = zone;
};

const instant = Date.UTC(2026, 6, 1, 0, 30, 5, 7); // 2026-07-01T00:30:05.007Z

describe('writing times', () => {
  test.each([
    ['Asia/Seoul', '2026-07-01T09:30:05.007+09:00', '2026-07-01T09:30:05.007000'],
    ['UTC', '2026-07-01T00:30:05.007+00:00', '2026-07-01T00:30:05.007000'],
    ['America/New_York', '2026-06-30T20:30:05.007-04:00', '2026-06-30T20:30:05.007000'],
    ['Asia/Kolkata', '2026-07-01T06:00:05.007+05:30', '2026-07-01T06:00:05.007000'],
  ])('in %s', (zone, iso, db) => {
    inZone(zone);
    expect(toIsoWithOffset(instant)).toBe(iso);
    expect(toDbTime(instant)).toBe(db);
    expect(parseIsoTime(iso)).toBe(instant);
    expect(parseDbTime(db)).toBe(instant);
  });
});

describe('reading times', () => {
  test('a vault time from another zone is stored as local wall-clock time of the same instant', () => {
    inZone('Asia/Seoul');
    expect(isoToDb('2026-07-01T09:00:00.000+00:00')).toBe('2026-07-01T18:00:00.000000');
    expect(isoToDb('2026-07-01T09:00:00Z')).toBe('2026-07-01T18:00:00.000000');
    expect(dbToIso('2026-07-01 18:00:00')).toBe('2026-07-01T18:00:00.000+09:00');
  });

  test.each([
    ['2026-07-01T09:00:00', Date.UTC(2026, 6, 1, 0)],
    ['2026-07-01 09:00:00', Date.UTC(2026, 6, 1, 0)],
    ['2026-07-01T09:00', Date.UTC(2026, 6, 1, 0)],
    ['2026-07-01T09:00:00.5+0900', Date.UTC(2026, 6, 1, 0, 0, 0, 500)],
    ['2026-07-01', Date.UTC(2026, 5, 30, 15)],
  ])('parseIsoTime(%j) without an offset reads local time', (text, ms) => {
    inZone('Asia/Seoul');
    expect(parseIsoTime(text)).toBe(ms);
  });

  test.each(['', 'yesterday', '2026-02-30T00:00:00', '2026-07-01T24:00:00', '2026-13-01', 'July 1, 2026', '1720000000000'])(
    '%j is no time',
    (text) => {
      expect(parseIsoTime(text)).toBeNull();
      expect(parseDbTime(text)).toBeNull();
      expect(dbToIso(text)).toBeNull();
      expect(isoToDb(text)).toBeNull();
    },
  );
});
