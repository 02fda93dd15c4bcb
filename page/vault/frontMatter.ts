// Markdown files of the vault: a YAML front matter block and, for items, the
// body. Writers give the exact text; readers validate what another tool may
// have written and throw texts that the importer logs per file.
import { parse, stringify, type ToStringOptions, type SchemaOptions } from 'yaml';
import { isCalendarDate } from '../text/calendarDate';
import { TextInParts } from '../text/textParts';
import { withoutBom } from './fileText';
import { readSimpleYaml } from './simpleYaml';
import { isUid } from './uid';

/** Board placement of an item; a key is present only when its column holds a finite number. */
export interface ItemLayout {
  sort?: number;
  x?: number;
  y?: number;
  ux?: number;
  uy?: number;
  w?: number;
  h?: number;
  ew?: number;
  eh?: number;
}

export const LAYOUT_KEYS = ['sort', 'x', 'y', 'ux', 'uy', 'w', 'h', 'ew', 'eh'] as const;

/** An item file's front matter, keys in file order. Absent keys are left out of the file. */
export interface ItemFrontMatter {
  id: string;
  kind: 'memo' | 'todo';
  title: string;
  completed: boolean;
  hidden: boolean;
  favorite: boolean;
  summary?: string | null;
  start?: string | null;
  due?: string | null;
  /** Uids of the items this one depends on. */
  deps?: string[] | null;
  /** Uids of the items whose cross links point at this one. */
  xlinks?: string[] | null;
  created?: string | null;
  updated?: string | null;
  layout?: ItemLayout | null;
}

export interface FolderFrontMatter {
  id: string;
  title: string;
  description?: string | null;
  status: 'active' | 'done' | 'archived';
  color?: string | null;
  sort?: number | null;
  collapsed?: boolean | null;
  card_w?: number | null;
  card_h?: number | null;
  created?: string | null;
  updated?: string | null;
}

export const MISSING_FRONT_MATTER = 'frontmatter가 없습니다';
export const BAD_FRONT_MATTER = 'frontmatter 형식이 잘못됐습니다';

type Mapping = Record<string, unknown>;

const isMapping = (value: unknown): value is Mapping =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Drops absent and null values and empty lists; a nested mapping is pruned and dropped when empty. */
export function pruneEmpty<T extends object>(record: T): Partial<T> {
  const pruned: Mapping = {};
  for (const [key, value] of Object.entries(record)) {
    if (value === undefined || value === null) continue;
    if (Array.isArray(value) && value.length === 0) continue;
    if (isMapping(value)) {
      const inner = pruneEmpty(value);
      if (Object.keys(inner).length > 0) pruned[key] = inner;
      continue;
    }
    pruned[key] = value;
  }
  return pruned as Partial<T>;
}

// Block style, two-space indentation, folding at 80 columns, double quotes
// unless the text holds one. The timestamp tag makes texts that YAML 1.1
// readers would take for dates come out quoted, so other tools read them as text.
const YAML_OPTIONS: ToStringOptions & SchemaOptions = { indent: 2, lineWidth: 80, customTags: ['timestamp'] };

/** "---", the pruned record as YAML, "---", each line ending with a line feed. */
export function frontMatter(record: object): string {
  return `---\n${stringify(pruneEmpty(record), YAML_OPTIONS)}---\n`;
}

/** The block, then one empty line and the body unchanged; the block alone for an empty body. */
export function itemFileText(record: ItemFrontMatter, body: string): string {
  const block = frontMatter(record);
  return body === '' ? block : `${block}\n${body}`;
}

export function folderFileText(record: FolderFrontMatter): string {
  return frontMatter(record);
}

const OPENING = /^---\r?\n/;

/**
 * Finds the line "---" that closes a block, scanning the lines of `text`
 * from `from`: answers where that line starts and the index just past it
 * (past its line feed, or the end of the text when it is the last line);
 * else where the last line starts, to scan on from there once more text has
 * come. `complete`: the text is whole, so a last line without a line feed
 * is a line.
 */
function findClosingLine(text: string, from: number, complete: boolean): { line: number; end: number } | { from: number } {
  for (let lineStart = from; ; ) {
    const newline = text.indexOf('\n', lineStart);
    if (newline < 0 && !complete) return { from: lineStart };
    const lineEnd = newline < 0 ? text.length : newline;
    const line = text.slice(lineStart, newline > 0 && text[newline - 1] === '\r' ? newline - 1 : lineEnd);
    if (line === '---') return { line: lineStart, end: newline < 0 ? text.length : newline + 1 };
    if (newline < 0) return { from: lineStart };
    lineStart = newline + 1;
  }
}

/** The front matter mapping and the body after it; one leading byte order mark is passed over. */
export function parseFrontMatter(file: string): { fm: Mapping; content: string } {
  const text = withoutBom(file);
  const opening = OPENING.exec(text);
  if (!opening) throw new Error(MISSING_FRONT_MATTER);
  const start = opening[0].length;
  const closing = findClosingLine(text, start, true);
  if (!('end' in closing)) throw new Error(MISSING_FRONT_MATTER);
  const block = text.slice(start, closing.line);
  const fm: unknown = readSimpleYaml(block) ?? parse(block);
  if (!isMapping(fm)) throw new Error(BAD_FRONT_MATTER);
  return { fm, content: text.slice(closing.end).replace(/^\r?\n/, '') };
}

/**
 * The first parts of a text in parts, joined, up to where its front matter
 * and the empty line after it surely end (the whole text when no block
 * closes), and the parts after those.
 */
function headOf({ parts }: TextInParts): { head: string; rest: readonly string[] } {
  let head = '';
  let used = 0;
  // Where the scan for the closing line goes on; null while the opening is not yet known.
  let from: number | null = null;
  while (used < parts.length) {
    head += parts[used++];
    if (from === null) {
      const text = withoutBom(head);
      const opening = OPENING.exec(text);
      if (opening) from = opening[0].length + head.length - text.length;
      // Five characters hold any opening: without one, parseFrontMatter refuses the head.
      else if (text.length >= 5) break;
      else continue;
    }
    // The block's lines are looked at once each, however many parts it spans.
    const closing = findClosingLine(head, from, false);
    if ('end' in closing) {
      if (closing.end + 2 <= head.length) break;
      from = closing.line;
    } else from = closing.from;
  }
  return { head, rest: parts.slice(used) };
}

/** parseFrontMatter of a text whole or in parts; the body of a text in parts stays in parts. */
function parseFrontMatterOf(text: string | TextInParts): { fm: Mapping; content: string | TextInParts } {
  if (typeof text === 'string') return parseFrontMatter(text);
  const { head, rest } = headOf(text);
  const { fm, content } = parseFrontMatter(head);
  return { fm, content: new TextInParts([content, ...rest]) };
}

/**
 * The file's text with its front matter's `id` changed to `id`. The id line
 * is rewritten in place, so everything else stays as the other tool wrote
 * it; an id written another way (flow style, a comment, over lines) has the
 * block rebuilt by `rebuild` instead.
 */
export function withFrontMatterId(text: string, id: string, rebuild: () => string): string {
  const { content } = parseFrontMatter(text);
  const head = text.slice(0, text.length - content.length);
  const line = /^id:([ \t]*)(["']?)[0-9a-f]{16}\2[ \t]*$/m;
  const found = line.exec(head);
  if (!found) return rebuild();
  // Unquoted, an id of digits (or digits around one "e") would read back as a number.
  const quote = found[2] || (NUMBER_LIKE_ID.test(id) ? '"' : '');
  return head.replace(line, () => `id:${found[1]}${quote}${id}${quote}`) + content;
}

const NUMBER_LIKE_ID = /^[0-9]*e?[0-9]*$/;

const textOr = <T>(value: unknown, fallback: T): string | T => (typeof value === 'string' ? value : fallback);
const nonEmptyText = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const calendarDate = (value: unknown): string | null => (isCalendarDate(value) ? value : null);
const isTrue = (value: unknown) => value === true;
const finite = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

function uidList(value: unknown): string[] | null {
  return Array.isArray(value) ? value.filter(isUid) : null;
}

/** The layout keys whose values are finite numbers; null when none is left or it is no mapping. */
export function parseLayout(value: unknown): ItemLayout | null {
  if (!isMapping(value)) return null;
  const layout: ItemLayout = {};
  for (const key of LAYOUT_KEYS) {
    const number = finite(value[key]);
    if (number !== null) layout[key] = number;
  }
  return Object.keys(layout).length > 0 ? layout : null;
}

/** An item file as the importer uses it. Its folder is the directory that holds it. */
export interface ParsedItem<Body extends string | TextInParts = string> {
  fm: Required<ItemFrontMatter>;
  content: Body;
}

/** A text in parts is parsed from its first parts, its body left in parts. */
export function parseItemFile(text: string): ParsedItem;
export function parseItemFile(text: string | TextInParts): ParsedItem<string | TextInParts>;
export function parseItemFile(text: string | TextInParts): ParsedItem<string | TextInParts> {
  const { fm, content } = parseFrontMatterOf(text);
  if (!isUid(fm.id)) throw new Error(`잘못된 아이템 id: ${String(fm.id)}`);
  return {
    fm: {
      id: fm.id,
      kind: fm.kind === 'memo' ? 'memo' : 'todo',
      title: textOr(fm.title, ''),
      completed: isTrue(fm.completed),
      hidden: isTrue(fm.hidden),
      favorite: isTrue(fm.favorite),
      summary: textOr(fm.summary, null),
      // The reader is YAML 1.2: dates arrive as text, never as date values.
      // A text that is no calendar date is a bad field, read as none.
      start: calendarDate(fm.start),
      due: calendarDate(fm.due),
      deps: uidList(fm.deps),
      xlinks: uidList(fm.xlinks),
      created: nonEmptyText(fm.created),
      updated: nonEmptyText(fm.updated),
      layout: parseLayout(fm.layout),
    },
    content,
  };
}

/** A folder file's fields; a body, if any, is ignored. */
export function parseFolderFile(text: string | TextInParts): Required<FolderFrontMatter> {
  const { fm } = parseFrontMatterOf(text);
  if (!isUid(fm.id)) throw new Error(`잘못된 폴더 id: ${String(fm.id)}`);
  return {
    id: fm.id,
    title: textOr(fm.title, ''),
    description: textOr(fm.description, null),
    status: fm.status === 'done' || fm.status === 'archived' ? fm.status : 'active',
    color: textOr(fm.color, null),
    sort: finite(fm.sort),
    collapsed: isTrue(fm.collapsed),
    card_w: finite(fm.card_w),
    card_h: finite(fm.card_h),
    created: nonEmptyText(fm.created),
    updated: nonEmptyText(fm.updated),
  };
}
