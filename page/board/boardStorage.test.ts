// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import { loadSearchCollapsed, loadStackSort, loadZoom, saveSearchCollapsed, saveZoom } from './boardStorage';

beforeEach(() => localStorage.clear());

describe('board settings in local storage', () => {
  test.each([
    { stored: null, expected: 1 },
    { stored: '3', expected: 1.5 },
    { stored: '0.2', expected: 0.5 },
    { stored: '1.3', expected: 1.3 },
    { stored: 'abc', expected: 1 },
    { stored: '', expected: 1 },
    { stored: 'Infinity', expected: 1 },
  ])('a stored zoom of $stored opens at $expected', ({ stored, expected }) => {
    if (stored !== null) localStorage.setItem('task_board_zoom', stored);
    expect(loadZoom()).toBe(expected);
  });

  test('the zoom is written as a decimal text', () => {
    saveZoom(0.7);
    expect(localStorage.getItem('task_board_zoom')).toBe('0.7');
    expect(loadZoom()).toBe(0.7);
  });

  test.each([
    { stored: null, collapsed: true },
    { stored: '1', collapsed: true },
    { stored: 'false', collapsed: true },
    { stored: '0', collapsed: false },
  ])('the search panel with $stored stored is collapsed: $collapsed', ({ stored, collapsed }) => {
    if (stored !== null) localStorage.setItem('zq_search_collapsed', stored);
    expect(loadSearchCollapsed()).toBe(collapsed);
  });

  test('toggling the search panel writes "1" or "0"', () => {
    saveSearchCollapsed(false);
    expect(localStorage.getItem('zq_search_collapsed')).toBe('0');
    saveSearchCollapsed(true);
    expect(localStorage.getItem('zq_search_collapsed')).toBe('1');
  });

  test.each([
    { stored: null, key: 'created' },
    { stored: 'updated', key: 'updated' },
    { stored: 'title', key: 'title' },
    { stored: 'Title', key: 'created' },
  ])('a stored sort of $stored reads as $key', ({ stored, key }) => {
    if (stored !== null) localStorage.setItem('task_stack_sort', stored);
    expect(loadStackSort()).toBe(key);
  });
});
