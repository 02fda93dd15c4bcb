// Plain text from stored or fetched fragments: HTML reduced to text, an
// excerpt around a term, a folder's path of names, a cut that keeps emoji
// whole. Pure functions, below every area that shows or stores such text.

const HTML_ENTITIES: Readonly<Record<string, string>> = {
  quot: '"',
  amp: '&',
  lt: '<',
  gt: '>',
  apos: "'",
  nbsp: ' ',
  middot: '·',
  hellip: '…',
  ndash: '–',
  mdash: '—',
  lsquo: '‘',
  rsquo: '’',
  ldquo: '“',
  rdquo: '”',
};

const ENTITY = /&(?:#[xX]([0-9a-fA-F]+)|#([0-9]+)|([a-zA-Z]+));/g;

function decodeEntity(whole: string, hex?: string, decimal?: string, name?: string): string {
  if (name !== undefined) return HTML_ENTITIES[name.toLowerCase()] ?? whole;
  const codePoint = hex !== undefined ? parseInt(hex, 16) : parseInt(decimal!, 10);
  return codePoint >= 1 && codePoint <= 0x10ffff ? String.fromCodePoint(codePoint) : whole;
}

/** Plain text of an HTML fragment: tags removed, entities decoded once, blanks collapsed. */
export function htmlToText(value: unknown): string {
  if (value === null || value === undefined) return '';
  return String(value)
    .replace(/<[^>]*>/g, '')
    .replace(ENTITY, decodeEntity)
    .replace(/[ \t]+/g, ' ')
    .trim();
}

/**
 * An excerpt of `width` characters around the first case-insensitive hit of
 * `term`, or the text's beginning when there is no term or no hit; "…" marks
 * cut ends.
 */
export function snippetAround(text: string, term: string, width = 80): string {
  if (!text) return '';
  const hit = term ? text.toLowerCase().indexOf(term.toLowerCase()) : -1;
  if (hit < 0) return text.length > width ? text.slice(0, width) + '…' : text;
  const start = Math.max(0, hit - Math.floor(width / 2));
  const end = Math.min(text.length, start + width);
  return (start > 0 ? '…' : '') + text.slice(start, end) + (end < text.length ? '…' : '');
}

export interface FolderNode {
  name: string;
  parent_id: number | null;
}

/** The names of a folder and its ancestors, top down, joined by "/"; stops at a missing folder or a cycle. */
export function buildFolderPath(folders: ReadonlyMap<number, FolderNode>, id: number): string {
  const names: string[] = [];
  const seen = new Set<number>();
  let current: number | null = id;
  while (current !== null && !seen.has(current)) {
    const folder = folders.get(current);
    if (!folder) break;
    seen.add(current);
    names.unshift(folder.name);
    current = folder.parent_id;
  }
  return names.join('/');
}

/** The text cut to at most `max` UTF-16 units, one shorter when the cut would split a surrogate pair. */
export function cutUtf16(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}
