// The vault's file formats: byte-exact texts of every kind of file
// (fixtures/), and what the readers accept, drop and refuse.
import { readFileSync } from 'node:fs';
import { beforeAll, describe, expect, test } from 'vitest';
import { attachmentMeta, cardsFile, folderRecord, itemLayout, itemRecord, itemRowFromFile } from './fileRows';
import { TextInParts, wholeText } from '../text/textParts';
import {
  folderFileText,
  itemFileText,
  parseFolderFile,
  parseFrontMatter,
  parseItemFile,
  pruneEmpty,
  withFrontMatterId,
  type ParsedItem,
} from './frontMatter';
import { attachmentMetaText, cardsFileText, parseSummaryFile, parseTombstone, summaryFileText, tombstoneText } from './jsonRecords';

beforeAll(() => {
  process.env.TZ = 'Asia/Seoul';
});

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');

const fullItem = {
  uid: '0123456789abcdef',
  kind: 'todo',
  title: '회의: "3분기" 계획',
  completed: 1,
  hidden: 0,
  favorite: 1,
  summary: '요약 한 줄\n둘째 줄',
  start_date: '2026-07-01',
  due_date: '2026-07-15',
  created_at: '2026-06-30 09:00:00',
  updated_at: '2026-07-01T10:20:30.456000',
  sort_order: 2,
  pos_x: 0,
  pos_y: 120.5,
  user_pos_x: null,
  user_pos_y: null,
  card_w: 280,
  card_h: null,
  editor_w: null,
  editor_h: 504,
  content: '- [ ] 초안\n- [x] 검토',
};

const bareItem = {
  uid: '1234567890123456',
  kind: 'memo',
  title: null,
  completed: 0,
  hidden: 0,
  favorite: 0,
  summary: null,
  start_date: null,
  due_date: null,
  created_at: '2026-07-01T09:00:00.000000',
  updated_at: '2026-07-01T09:00:00.000000',
  sort_order: 0,
  pos_x: null,
  content: '',
};

describe('written texts, byte for byte', () => {
  test('an item with every key: quoted digit uids, dates and colons, a block summary, the body after one empty line', () => {
    const record = itemRecord(fullItem, ['1111111111111111', '2222222222222222'], ['3333333333333333']);
    expect(itemFileText(record, fullItem.content)).toBe(fixture('item.md'));
  });

  test('an item without links, summary, dates or layout writes the eight fixed keys and no body', () => {
    expect(itemFileText(itemRecord(bareItem, [], []), '')).toBe(fixture('item-bare.md'));
  });

  test('a folder: unknown status as active, no sort 0, no collapsed false, no null keys', () => {
    const row = {
      uid: 'fedcba9876543210',
      name: 'Work',
      description: null,
      status: 'weird',
      color: '#ff0000',
      sort_order: 0,
      collapsed: 0,
      default_card_w: null,
      default_card_h: 200,
      created_at: '2026-06-01 08:00:00',
      updated_at: '2026-06-02 08:00:00',
    };
    expect(folderFileText(folderRecord(row))).toBe(fixture('folder.md'));
    expect(folderFileText(folderRecord({ ...row, sort_order: 3, collapsed: 1 }))).toContain('sort: 3\ncollapsed: true\n');
  });

  test('a cards file: null texts empty, unparsable sources an empty list, unparsable times null', () => {
    const cards = [
      { keyword: 'k', title: 't', summary: null, query: 'q', sources: '[{"title":"a","url":"https://x"}]', created_at: '2026-07-01 09:00:00' },
      { keyword: 'k2', title: 't2', summary: 's', query: '', sources: 'not json', created_at: 'bad' },
    ];
    expect(cardsFileText(cardsFile('0123456789abcdef', cards))).toBe(fixture('cards.json'));
  });

  test('an attachment metadata file keeps every key, null where the column is', () => {
    const row = {
      id: 'abcdefabcdefabcd',
      item_id: 3,
      original_name: '사진.png',
      mime: 'image/png',
      size_bytes: 2048,
      width: 800,
      height: 600,
      display_path: 'attachments/2026-07/abcdefabcdefabcd.png',
      original_path: null,
      display_size_bytes: 1024,
      display_width: 400,
      display_height: 300,
      description: null,
      created_at: '2026-07-01 09:00:00',
    };
    expect(attachmentMetaText(attachmentMeta(row, '0123456789abcdef'))).toBe(fixture('attachment.json'));
  });

  test('a tombstone is compact; a folder summary indented', () => {
    expect(tombstoneText('item', '2026-07-01T09:00:00.000+09:00')).toBe(fixture('tombstone.json'));
    const summary = {
      v: 1 as const,
      project: 'fedcba9876543210',
      name: 'Work',
      updated: '2026-07-01T09:00:00.000+09:00',
      content_hash: '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08',
      summary: '업무 폴더 요약.',
    };
    expect(summaryFileText(summary)).toBe(fixture('summary.json'));
    expect(parseSummaryFile(fixture('summary.json'))).toEqual(summary);
  });
});

describe('writing rules', () => {
  test('pruning drops absent values, empty lists and emptied mappings, and keeps false, 0 and ""', () => {
    expect(pruneEmpty({ a: null, b: undefined, c: [], d: { e: null }, f: false, g: 0, h: '', i: { j: 1, k: [] } })).toEqual({
      f: false,
      g: 0,
      h: '',
      i: { j: 1 },
    });
  });

  test.each([
    [{ sort_order: 0 }, null],
    [{ sort_order: 0, pos_x: 0 }, { x: 0 }],
    [{ sort_order: 5, pos_x: Number.NaN, card_w: Number.POSITIVE_INFINITY, editor_w: 448 }, { sort: 5, ew: 448 }],
    [{ sort_order: null, user_pos_x: -3.5, user_pos_y: 7 }, { ux: -3.5, uy: 7 }],
  ])('the layout of %j is %j', (row, layout) => {
    expect(itemLayout(row)).toEqual(layout);
  });

  test('texts a reader would take for something else are quoted; a long line is folded', () => {
    const text = itemFileText(itemRecord({ ...bareItem, title: 'true', summary: 'word '.repeat(30).trim() }, [], []), '');
    expect(text).toContain('title: "true"\n');
    expect(text).toMatch(/summary: word( word)+\n {2}word/);
    expect(parseItemFile(text).fm.summary).toBe('word '.repeat(30).trim());
  });
});

describe('reading markdown files', () => {
  test('the written item reads back to the same fields and body', () => {
    const parsed = parseItemFile(fixture('item.md'));
    expect(parsed.content).toBe(fullItem.content);
    expect(parsed.fm).toEqual({
      id: '0123456789abcdef',
      kind: 'todo',
      title: '회의: "3분기" 계획',
      completed: true,
      hidden: false,
      favorite: true,
      summary: '요약 한 줄\n둘째 줄',
      start: '2026-07-01',
      due: '2026-07-15',
      deps: ['1111111111111111', '2222222222222222'],
      xlinks: ['3333333333333333'],
      created: '2026-06-30T09:00:00.000+09:00',
      updated: '2026-07-01T10:20:30.456+09:00',
      layout: { sort: 2, x: 0, y: 120.5, w: 280, eh: 504 },
    });
    const { uid: _uid, created_at: _created, updated_at: _updated, ...columns } = fullItem;
    expect(itemRowFromFile(parsed)).toEqual(columns);
  });

  test('the written folder reads back', () => {
    expect(parseFolderFile(fixture('folder.md'))).toEqual({
      id: 'fedcba9876543210',
      title: 'Work',
      description: null,
      status: 'active',
      color: '#ff0000',
      sort: null,
      collapsed: false,
      card_w: null,
      card_h: 200,
      created: '2026-06-01T08:00:00.000+09:00',
      updated: '2026-06-02T08:00:00.000+09:00',
    });
  });

  test.each([
    ['---\ntitle: Q1---Q2\n---\nbody\n---\nmore', { title: 'Q1---Q2' }, 'body\n---\nmore'],
    ['---\r\na: 1\r\n---\r\n\r\nbody', { a: 1 }, 'body'],
    ['---\na: 1\n---', { a: 1 }, ''],
    ['---\na: 1\n---\nno blank line', { a: 1 }, 'no blank line'],
    // A byte order mark as Windows editors write it: one is passed over, the body keeps a later one.
    ['\uFEFF---\r\na: 1\r\n---\r\n\r\n\uFEFFbody', { a: 1 }, '\uFEFFbody'],
  ])('front matter of %j', (text, fm, content) => {
    expect(parseFrontMatter(text)).toEqual({ fm, content });
  });

  test.each([
    ['\n---\na: 1\n---\n', 'frontmatter가 없습니다'],
    ['--- \na: 1\n---\n', 'frontmatter가 없습니다'],
    ['---\na: 1\n', 'frontmatter가 없습니다'],
    ['# just markdown', 'frontmatter가 없습니다'],
    ['\uFEFF\uFEFF---\na: 1\n---\n', 'frontmatter가 없습니다'],
    ['---\n---\n', 'frontmatter 형식이 잘못됐습니다'],
    ['---\n- a\n- b\n---\n', 'frontmatter 형식이 잘못됐습니다'],
    ['---\nplain text\n---\n', 'frontmatter 형식이 잘못됐습니다'],
    ['---\nid: 0123456789ABCDEF\n---\n', '잘못된 아이템 id: 0123456789ABCDEF'],
    ['---\nid: 1234567890123456\n---\n', '잘못된 아이템 id: 1234567890123456'],
    ['---\ntitle: x\n---\n', '잘못된 아이템 id: undefined'],
  ])('%j fails with %j', (text, message) => {
    expect(() => parseItemFile(text)).toThrow(message);
  });

  // A large file is parsed from its first parts: whatever the cuts, it reads as the whole text does.
  test.each([
    ['LF with an empty line', '---\nid: 0123456789abcdef\ntitle: t\n---\n\nbody\n---\nmore'],
    ['CR LF with an empty line', '---\r\nid: 0123456789abcdef\r\n---\r\n\r\nbody'],
    ['no empty line', '---\nid: 0123456789abcdef\n---\nbody'],
    ['no body', '---\nid: 0123456789abcdef\n---'],
    ['byte order marks', '\uFEFF---\r\nid: 0123456789abcdef\r\n---\r\n\r\n\uFEFFbody 😀'],
    ['a closing line that runs on', '---\nid: 0123456789abcdef\n----\n---\n\nbody'],
    ['no closing line', '---\nid: 0123456789abcdef\nbody'],
    ['no front matter', '# just markdown\n---\n'],
  ])('an item file in parts (%s) reads as the whole, wherever it is cut', (_, text) => {
    const outcome = (read: () => ParsedItem<string | TextInParts>) => {
      try {
        const { fm, content } = read();
        return { fm, content: wholeText(content) };
      } catch (error) {
        return { error: String(error) };
      }
    };
    const whole = outcome(() => parseItemFile(text));
    for (let first = 0; first <= text.length; first++) {
      for (const second of [first, first + 1, first + 2, text.length]) {
        if (second > text.length) continue;
        const parts = new TextInParts([text.slice(0, first), text.slice(first, second), text.slice(second)]);
        expect(outcome(() => parseItemFile(parts)), `cut at ${first} and ${second}`).toEqual(whole);
      }
    }
  });

  // A copy's new id goes into the line the other tool wrote; an id YAML would read as a number is quoted there.
  test.each([
    ['id: 0123456789abcdef', 'fedcba9876543210', 'id: fedcba9876543210'],
    ['id: 0123456789abcdef', '1234567890123456', 'id: "1234567890123456"'],
    ['id: 0123456789abcdef', '12345678e9012345', 'id: "12345678e9012345"'],
    ["id:  '0123456789abcdef'", '1234567890123456', "id:  '1234567890123456'"],
    ['id: "0123456789abcdef"', 'fedcba9876543210', 'id: "fedcba9876543210"'],
  ])('the id line %j given %j reads %j and back', (line, id, written) => {
    const text = withFrontMatterId(`---\n${line}\nkind: memo\ntitle: t\n---\n\nbody`, id, () => 'rebuilt');
    expect(text).toBe(`---\n${written}\nkind: memo\ntitle: t\n---\n\nbody`);
    expect(parseItemFile(text).fm.id).toBe(id);
  });

  test('a YAML error rises as the reader gives it', () => {
    expect(() => parseItemFile('---\na: [1, 2\n---\n')).toThrow(/Flow sequence|Missing|expected/i);
  });

  test('values of the wrong kind fall back field by field', () => {
    const { fm } = parseItemFile(
      [
        '---',
        'id: 0123456789abcdef',
        'kind: note',
        'title: 42',
        'completed: "true"',
        'hidden: 1',
        'summary: [a]',
        'start: ""',
        'due: 20260701',
        'deps: [0123456789ABCDEF, 0123456789abcde, aaaaaaaaaaaaaaaa, 7]',
        'xlinks: bbbbbbbbbbbbbbbb',
        'created: ""',
        'updated: 5',
        'layout: { x: 1, y: "2", w: .inf, nope: 3 }',
        '---',
        '',
      ].join('\n'),
    );
    expect(fm).toMatchObject({
      kind: 'todo',
      title: '',
      completed: false,
      hidden: false,
      favorite: false,
      summary: null,
      start: null,
      due: null,
      deps: ['aaaaaaaaaaaaaaaa'],
      xlinks: null,
      created: null,
      updated: null,
      layout: { x: 1 },
    });
  });

  // Another tool's dates: only a calendar day is taken; anything else is a bad field, read as none.
  test.each([
    ['2027-01-10', '2027-01-10'],
    ['"2027-01-10"', '2027-01-10'],
    ['202701-10-15', null],
    ['2027-02-30', null],
    ['2027-1-10', null],
    ['"10 Jan 2027"', null],
    ['2027-01-10T09:00:00', null],
  ])('a due date written %s reads as %j, beside the other fields', (written, due) => {
    const { fm } = parseItemFile(`---\nid: 0123456789abcdef\ntitle: t\nstart: ${written}\ndue: ${written}\n---\n\nbody`);
    expect(fm).toMatchObject({ title: 't', start: due, due });
  });

  test('a folder file with a bad id or odd values', () => {
    expect(() => parseFolderFile('---\nid: nope\n---\n')).toThrow('잘못된 폴더 id: nope');
    expect(parseFolderFile('---\nid: aaaaaaaaaaaaaaaa\nstatus: Done\nsort: x\ncollapsed: yes\n---\nignored body')).toMatchObject({
      title: '',
      status: 'active',
      sort: null,
      collapsed: false,
    });
  });
});

describe('reading JSON records', () => {
  test.each([
    ['{"type":"project","deleted_at":"2026-07-01T09:00:00.000+09:00"}', { type: 'project', deleted_at: '2026-07-01T09:00:00.000+09:00' }],
    ['{"type":"attachment","deleted_at":"x","extra":1}', { type: 'attachment', deleted_at: 'x' }],
    ['{"type":"folder","deleted_at":"x"}', null],
    ['{"type":"item","deleted_at":5}', null],
    ['[]', null],
    ['not json', null],
    ['\uFEFF{"type":"item","deleted_at":"x"}', { type: 'item', deleted_at: 'x' }],
  ])('tombstone %s', (text, tombstone) => {
    expect(parseTombstone(text)).toEqual(tombstone);
  });

  test.each(['', 'nope', '{"v":2,"summary":"s","content_hash":"h"}', '{"v":1,"summary":"s"}', '{"v":1,"content_hash":"h"}'])(
    'summary %j is none',
    (text) => {
      expect(parseSummaryFile(text)).toBeNull();
    },
  );
});
