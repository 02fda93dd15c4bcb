import { afterEach, describe, expect, test, vi } from 'vitest';
import { isContentChange, toProject, toProjectItem, toSearchCard } from './records';
import { nowLocalTimestamp } from './timestamp';

describe('mappers', () => {
  test('a folder row with nulls takes the defaults', () => {
    expect(toProject({ id: 3, name: null, status: null, collapsed: 1, parent_id: 2, sort_order: null })).toEqual({
      id: 3,
      uid: '',
      name: '',
      description: null,
      status: 'active',
      color: null,
      parent_id: 2,
      sort_order: 0,
      collapsed: true,
      default_card_w: null,
      default_card_h: null,
      item_count: 0,
      todo_count: 0,
      done_count: 0,
      created_at: null,
      updated_at: null,
    });
  });

  test('an item row: flags become booleans, summary and content_updated_at are left out', () => {
    const item = toProjectItem({
      id: 1,
      project_id: 4,
      kind: null,
      completed: 1,
      hidden: 0,
      favorite: 1,
      pos_x: 10.5,
      summary: 'sum',
      content_updated_at: 'x',
    });
    expect(item).toMatchObject({ kind: 'todo', title: '', content: '', completed: true, hidden: false, favorite: true });
    expect(item).toMatchObject({ pos_x: 10.5, pos_y: null, search_card_count: 0 });
    expect(item).not.toHaveProperty('summary');
    expect(item).not.toHaveProperty('content_updated_at');
  });

  test('a search card comes back as plain text, its query unchanged', () => {
    const card = toSearchCard({
      id: 1,
      item_id: 2,
      keyword: '<b>AI</b>',
      title: 'A &amp; B',
      summary: 'one  <i>two</i>',
      query: '<raw> &amp;',
      sources: JSON.stringify([{ title: '<em>x</em>', url: 'https://a' }, { url: 'https://b' }]),
    });
    expect(card).toMatchObject({ keyword: 'AI', title: 'A & B', summary: 'one two', query: '<raw> &amp;' });
    expect(card.sources).toEqual([
      { title: 'x', url: 'https://a' },
      { title: '', url: 'https://b' },
    ]);
  });

  test.each([
    ['missing', undefined],
    ['empty', ''],
    ['not JSON', '[{'],
    ['not a list', '{"title":"x"}'],
  ])('sources that are %s read as an empty list', (_name, sources) => {
    expect(toSearchCard({ id: 1, item_id: 1, sources }).sources).toEqual([]);
  });
});

describe('isContentChange', () => {
  const row = { kind: 'todo', title: '', content: 'body', completed: 1, pos_x: 1, hidden: 0 };
  test.each<[string, Record<string, unknown>, boolean]>([
    ['completed 1 against 1', { completed: 1 }, false],
    ['completed true against 1', { completed: true }, false],
    ['completed false against 1', { completed: false }, true],
    ['title null against an empty title', { title: null }, false],
    ['a new title', { title: 'T' }, true],
    ['the same body', { content: 'body' }, false],
    ['another kind', { kind: 'memo' }, true],
    ['position, size, hiding, favourite, dates, order', { pos_x: 5, card_w: 300, hidden: true, favorite: 1, due_date: '2024-01-01', sort_order: 3 }, false],
    ['an undefined title', { title: undefined }, false],
  ])('%s', (_name, patch, expected) => {
    expect(isContentChange(patch, row)).toBe(expected);
  });
});

describe('nowLocalTimestamp', () => {
  afterEach(() => vi.useRealTimers());

  test('local time with milliseconds and three more zeros', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 0, 2, 9, 5, 3, 7));
    expect(nowLocalTimestamp()).toBe('2024-01-02T09:05:03.007000');
  });
});
