import { describe, expect, test } from 'vitest';
import { isCalendarDate } from './calendarDate';

describe('isCalendarDate', () => {
  test.each([
    ['2027-01-10', true],
    ['0001-01-01', true],
    ['9999-12-31', true],
    ['2024-02-29', true],
    ['2000-02-29', true],
    // What the engine's date field stored with a six-digit year part.
    ['202701-10-15', false],
    ['20270-01-10', false],
    ['0000-01-01', false],
    ['2027-00-10', false],
    ['2027-13-10', false],
    ['2027-01-00', false],
    ['2027-04-31', false],
    ['2023-02-29', false],
    ['1900-02-29', false],
    ['2027-1-10', false],
    ['2027/01/10', false],
    ['2027-01-10T00:00', false],
    [' 2027-01-10', false],
    ['', false],
    [null, false],
    [20270110, false],
  ])('%j → %s', (value, valid) => {
    expect(isCalendarDate(value)).toBe(valid);
  });
});
