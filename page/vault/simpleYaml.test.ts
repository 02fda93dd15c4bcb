// The plain front matter reader against the YAML library: whatever it reads
// must be exactly what the library reads; what it cannot be sure of, it
// leaves to the library (null). Program-written blocks must mostly take the
// fast way, or it saves nothing.
import { describe, expect, test } from 'vitest';
import { parse } from 'yaml';
import { frontMatter, type ItemFrontMatter } from './frontMatter';
import { readSimpleYaml } from './simpleYaml';

/** The block between the two "---" lines of a front matter text. */
const blockOf = (text: string) => text.slice('---\n'.length, -'---\n'.length);

function libraryRead(block: string): unknown {
  try {
    return parse(block);
  } catch (error) {
    return { threw: String(error) };
  }
}

function expectSameAsLibrary(block: string): void {
  const fast = readSimpleYaml(block);
  if (fast !== null) expect({ block, read: fast }).toEqual({ block, read: libraryRead(block) });
}

// Scalars where a hand-written reader goes wrong: numbers in disguise,
// keywords in other cases, escapes, comments, indicators, odd characters.
const SCALARS = [
  'plain', '메모 112 회의 정리', 'Memo 5: planning', 'a:b', 'http://x.y/z?q=1#f', 'x #comment', 'x#y', 'a - b', "it's", 'a"b"',
  'a[1]{2}', 'trailing ', ' leading', '-dash', '- item', '? q', ': c', '#c', '&anchor', '*alias', '!tag x', '|', '>', '%d', '@a', '`b',
  'true', 'True', 'TRUE', 'false', 'FALSE', 'null', 'Null', 'NULL', '~', 'yes', 'No', 'on', 'off', 'y', 'n',
  '0', '7', '-3', '+5', '010', '-0', '-0.0', '0.0', '1.50', '.5', '5.', '1e5', '12e4', '1e-5', '1_000', '0x1F', '0o17', '.inf', '-.Inf', '.nan',
  '123456789012345', '1234567890123456', '12345678901234567890', '0.1234567890123456789',
  '0123456789abcdef', '1234567890123456', '00000000000000e1', '0000000000000e12', 'e123', 'abcdef0123456789', 'deadbeefdeadbeef',
  '2026-07-01', '2026-07-01T09:00:00+09:00', '09:30', '1:30',
  '"double"', '"with \\"escape\\" and \\\\"', '"\\/ \\b \\f \\n \\r \\t"', '"\\u00e9"', '"\\x41"', '"\\e"', '"tab\there"', '"open', '"a" trailing', '""',
  "'single'", "'it''s'", "'a\"b'", "'open", "''", "'a' b",
  'tab\tinside', 'nel\u0085inside', 'bom\ufeffinside', 'line\u2028sep', 'ctl\u0001x', '"ctl\u0001x"', "'ctl\u0001x'", 'emoji 😀', '"emoji 😀"',
  '[a, b]', '{a: 1}', '[]', '{}', 'a, b',
];

describe('readSimpleYaml reads only what the library reads the same way', () => {
  test.each(SCALARS)('a top-level, nested and listed scalar: %j', (scalar) => {
    expectSameAsLibrary(`title: ${scalar}\n`);
    expectSameAsLibrary(`id: 0123456789abcdef\nlayout:\n  x: ${scalar}\n  y: 2\n`);
    expectSameAsLibrary(`deps:\n  - ${scalar}\n  - "1111111111111111"\nkind: memo\n`);
  });

  test.each([
    ['an empty block', ''],
    ['no final line feed', 'title: a'],
    ['CR LF line ends', 'title: a\r\nkind: memo\r\n'],
    ['a duplicate key', 'title: a\ntitle: b\n'],
    ['a duplicate nested key', 'layout:\n  x: 1\n  x: 2\n'],
    ['an empty line', 'title: a\n\nkind: memo\n'],
    ['a comment line', '# note\ntitle: a\n'],
    ['a key without a value at the end', 'title: a\nlayout:\n'],
    ['a key without a value before another key', 'summary:\nkind: memo\n'],
    ['a block scalar', 'summary: |-\n  one\n  two\n'],
    ['a plain text over two lines', 'title: one\n  two\n'],
    ['a list without indentation', 'deps:\n- a1\n'],
    ['a list deeper than two spaces', 'deps:\n    - a1\n'],
    ['a nested mapping two levels deep', 'layout:\n  x:\n    y: 1\n'],
    ['a list then a nested key', 'deps:\n  - a1\n  x: 1\n'],
    ['an upper-case key', 'Title: a\n'],
    ['a quoted key', '"title": a\n'],
    ['a key with a dash', 'card-w: 1\n'],
    ['a prototype key', '__proto__: a\n'],
    ['a document marker', '...\n'],
    ['a flow mapping', '{title: a}\n'],
  ])('%s', (_name, block) => expectSameAsLibrary(block));

  test('the fixtures of program-written blocks are read the same way', () => {
    const blocks = [
      'id: 0123456789abcdef\nkind: memo\ntitle: "Memo 5: planning notes"\ncompleted: false\nhidden: false\nfavorite: false\ncreated: "2026-03-01T09:00:00.000+09:00"\nupdated: "2026-03-01T09:00:00.000+09:00"\nlayout:\n  x: 10\n  y: 20.5\n  w: 240\n',
      "id: 0123456789abcdef\nkind: todo\ntitle: '회의: \"3분기\" 계획'\ncompleted: true\ndeps:\n  - \"1111111111111111\"\n  - 0123456789abcdef\n",
    ];
    for (const block of blocks) {
      expect(readSimpleYaml(block)).not.toBeNull();
      expectSameAsLibrary(block);
    }
  });
});

/** A small seeded generator, so that a failure names a case that can be run again. */
function random(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

const PIECES = ['a', 'Z', '7', '0', ' ', ':', ': ', '#', ' #', '"', "'", '\\', '-', '- ', '?', '[', ']', '{', '}', ',', '&', '*', '!', '|', '>', '%', '@', '`', '.', 'e', 'x', '메모', '😀', '\t', '\u00a0', '\u0085', '\ufeff', 'true', 'null', '~', '1e5', '0x', '\n'];

describe('program-written front matter', () => {
  test('blocks written by the program with random titles and summaries read as the library reads them, and ordinary ones take the fast way', () => {
    const next = random(20260701);
    let fast = 0;
    const total = 3000;
    for (let n = 0; n < total; n++) {
      const piece = () => PIECES[Math.floor(next() * PIECES.length)]!;
      const title = Array.from({ length: 1 + Math.floor(next() * 6) }, piece).join('');
      const record: ItemFrontMatter = {
        id: (0xa000000000000000n + BigInt(n)).toString(16),
        kind: next() < 0.5 ? 'memo' : 'todo',
        title,
        completed: next() < 0.5,
        hidden: false,
        favorite: next() < 0.2,
        summary: next() < 0.3 ? Array.from({ length: 3 }, piece).join('') : null,
        deps: next() < 0.3 ? ['1111111111111111', '00000000000000a1'] : [],
        created: '2026-03-01T09:00:00.000+09:00',
        updated: '2026-03-01T09:00:00.000+09:00',
        layout: { x: Math.round(next() * 1000) / 2, y: -Math.round(next() * 1000), w: 240 },
      };
      const block = blockOf(frontMatter(record));
      expectSameAsLibrary(block);
      if (readSimpleYaml(block) !== null) fast++;
    }
    // Most random titles are ordinary enough; a slow way for all would save nothing.
    expect(fast).toBeGreaterThan(total / 2);
    for (const title of ['Memo 12: planning notes', '메모 112 회의 정리', '할 일 #3', 'plain']) {
      const block = blockOf(frontMatter({ id: '0123456789abcdef', kind: 'memo', title, completed: false, hidden: false, favorite: false }));
      expect(readSimpleYaml(block), title).toEqual(parse(block));
    }
  });
});
