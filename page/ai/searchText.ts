// Small, pure text functions shared by the page's searches and lists.
// Nothing here reads state or touches anything but its arguments.

/** Escapes the LIKE wildcards and the escape character itself, for "LIKE ? ESCAPE '\'". */
export function escapeLike(text: string): string {
  return text.replace(/[\\%_]/g, (char) => '\\' + char);
}

/**
 * Up to `max` excerpts around the hits of `terms`, merged where they touch and
 * joined by " / "; the text's beginning when nothing is found.
 */
export function multiSnippet(text: string, terms: readonly string[], width = 120, max = 3): string {
  if (!text) return '';
  const lower = text.toLowerCase();
  const windows: [number, number][] = [];
  collect: for (const raw of terms) {
    const term = raw.trim().toLowerCase();
    if (!term) continue;
    for (let hit = lower.indexOf(term); hit >= 0; hit = lower.indexOf(term, hit + term.length)) {
      if (windows.length >= 3 * max) break collect;
      const start = Math.max(0, hit - Math.floor(width / 2));
      windows.push([start, Math.min(text.length, start + width)]);
    }
  }
  if (windows.length === 0) return text.length > width ? text.slice(0, width) + '…' : text;
  windows.sort((a, b) => a[0] - b[0]);
  const merged: [number, number][] = [];
  for (const window of windows) {
    const last = merged[merged.length - 1];
    if (last && window[0] <= last[1]) last[1] = Math.max(last[1], window[1]);
    else merged.push([...window]);
  }
  return merged
    .slice(0, max)
    .map(([start, end]) => (start > 0 ? '…' : '') + text.slice(start, end) + (end < text.length ? '…' : ''))
    .join(' / ');
}

/** The distinct two-character pieces of the trimmed text without blanks, in order of first appearance. */
export function charBigrams(text: string, max = 12): string[] {
  const trimmed = text.trim();
  const pieces: string[] = [];
  for (let at = 0; at + 2 <= trimmed.length && pieces.length < max; at++) {
    const piece = trimmed.slice(at, at + 2);
    if (!/\s/.test(piece) && !pieces.includes(piece)) pieces.push(piece);
  }
  return pieces;
}

/** Every two-character piece of the text; a one-character text is its own piece. */
export function bigramSet(text: string): Set<string> {
  if (text.length === 1) return new Set([text]);
  const set = new Set<string>();
  for (let at = 0; at + 2 <= text.length; at++) set.add(text.slice(at, at + 2));
  return set;
}

/** Substrings of the word's first 16 characters, longest first (shorter than the word, at least 2). */
export function koreanSubstrings(word: string): string[] {
  const cut = word.slice(0, 16);
  const out: string[] = [];
  for (let length = cut.length - 1; length >= 2; length--) {
    for (let at = 0; at + length <= cut.length; at++) out.push(cut.slice(at, at + length));
  }
  return out;
}

export interface QueryExpansion {
  /** The whole query and its words, longest first. */
  primary: string[];
  /** Pieces of the query's longer Korean words, longest first. */
  grams: string[];
  /** Two-character pieces of those words. */
  seeds: string[];
}

const HANGUL_SYLLABLE = /[가-힣]/;
const MAX_SEEDS = 12;

const byLengthDescending = (list: string[]) => list.sort((a, b) => b.length - a.length);

/**
 * The query as search terms: the whole query and its words, plus substrings
 * and two-character seeds of its Korean words of three or more characters, so
 * that a Korean word also finds its inflected and compound forms.
 */
export function expandKeywords(query: string, maxGrams = 32): QueryExpansion {
  const normalised = query.trim().replace(/\s+/g, ' ');
  const words = normalised ? normalised.split(' ') : [];
  const primary = normalised ? [normalised] : [];
  for (const word of words) if (word.length >= 2 && !primary.includes(word)) primary.push(word);
  byLengthDescending(primary);

  const grams: string[] = [];
  const seeds: string[] = [];
  for (const word of words) {
    if (word.length < 3 || !HANGUL_SYLLABLE.test(word)) continue;
    for (const gram of koreanSubstrings(word)) {
      if (grams.length >= maxGrams) break;
      if (!primary.includes(gram) && !grams.includes(gram)) grams.push(gram);
    }
    for (const seed of charBigrams(word)) {
      if (seeds.length >= MAX_SEEDS) break;
      if (!primary.includes(seed) && !seeds.includes(seed)) seeds.push(seed);
    }
  }
  return { primary, grams: byLengthDescending(grams), seeds };
}

/** Non-overlapping occurrences of `term` in `text`, counted up to `cap`. */
export function countHits(text: string, term: string, cap: number): number {
  if (!term) return 0;
  let count = 0;
  for (let at = text.indexOf(term); at >= 0 && count < cap; at = text.indexOf(term, at + term.length)) count++;
  return count;
}

export interface ScoredText {
  title: string;
  content: string;
  projectName?: string;
}

const HIT_CAP = 8;

/** How well an item answers the expanded query, from 0 to 1: title, coverage, hit count and folder name. */
export function relevanceScore(expansion: QueryExpansion, item: ScoredText): number {
  const primary = expansion.primary.map((term) => term.toLowerCase());
  const grams = expansion.grams.map((term) => term.toLowerCase());
  const title = item.title.toLowerCase();
  const body = title + '\n' + item.content.toLowerCase();
  const folder = (item.projectName ?? '').toLowerCase();
  const anyIn = (terms: string[], text: string) => terms.some((term) => text.includes(term));

  const titleHit = anyIn(primary, title) ? 1 : anyIn(grams, title) ? 0.4 : 0;

  const primaryInBody = primary.filter((term) => body.includes(term));
  const gramsInBody = grams.filter((term) => body.includes(term));
  const gramLength = (terms: string[]) => terms.reduce((sum, term) => sum + term.length, 0);
  const coverage = primaryInBody.length > 0 ? 1 : grams.length > 0 ? gramLength(gramsInBody) / gramLength(grams) : 0;

  let hits = 0;
  for (const term of primaryInBody.length > 0 ? primaryInBody : gramsInBody) {
    if (hits >= HIT_CAP) break;
    hits += countHits(body, term, HIT_CAP - hits);
  }

  const folderHit = anyIn(primary, folder) ? 1 : anyIn(grams, folder) ? 0.5 : 0;
  return 0.35 * titleHit + 0.3 * coverage + 0.2 * (hits / HIT_CAP) + 0.15 * folderHit;
}

/** -1 for a hit of a whole primary term; else the position of the first gram found; lower is better. */
export function matchRank(expansion: QueryExpansion, item: ScoredText): number {
  const body = (item.title + '\n' + item.content).toLowerCase();
  if (expansion.primary.some((term) => body.includes(term.toLowerCase()))) return -1;
  const gram = expansion.grams.findIndex((term) => body.includes(term.toLowerCase()));
  return gram >= 0 ? gram : expansion.grams.length;
}

/** The first primary term, else the first gram, that occurs in the text, as the expansion writes it. */
export function matchedTerm(expansion: QueryExpansion, text: string): string {
  const lower = text.toLowerCase();
  const found = (terms: string[]) => terms.find((term) => lower.includes(term.toLowerCase()));
  return found(expansion.primary) ?? found(expansion.grams) ?? '';
}

export type HighlightRange = [from: number, to: number];

/** Non-overlapping ranges of the terms in the text, longer terms first, sorted by start. */
export function highlightRanges(text: string, terms: readonly string[], max = 40): HighlightRange[] {
  const lower = text.toLowerCase();
  if (!lower) return [];
  const distinct = [...new Set(terms.map((term) => term.trim().toLowerCase()).filter(Boolean))];
  byLengthDescending(distinct);
  const ranges: HighlightRange[] = [];
  scan: for (const term of distinct) {
    for (let at = lower.indexOf(term); at >= 0; at = lower.indexOf(term, at + term.length)) {
      if (ranges.length >= max) break scan;
      const end = at + term.length;
      if (!ranges.some(([from, to]) => at < to && end > from)) ranges.push([at, end]);
    }
  }
  return ranges.sort((a, b) => a[0] - b[0]);
}

/** A piece of text for display, marked when it is a hit. */
export interface HighlightPiece {
  text: string;
  hit: boolean;
}

/** The text cut into plain and hit pieces; the caller draws the hits. */
export function highlightPieces(text: string, terms: readonly string[]): HighlightPiece[] {
  const ranges = text && terms.length > 0 ? highlightRanges(text, terms) : [];
  if (ranges.length === 0) return [{ text, hit: false }];
  const pieces: HighlightPiece[] = [];
  let last = 0;
  for (const [from, to] of ranges) {
    if (from > last) pieces.push({ text: text.slice(last, from), hit: false });
    pieces.push({ text: text.slice(from, to), hit: true });
    last = to;
  }
  if (last < text.length) pieces.push({ text: text.slice(last), hit: false });
  return pieces;
}

/**
 * How nearly `term` occurs somewhere in `text`, from 0 to 1: one minus the
 * smallest edit distance between the term and any substring of the text,
 * relative to the term's length. Blanks are ignored.
 */
export function similarity(term: string, text: string): number {
  const needle = squashLower(term);
  const haystack = squashLower(text);
  if (!needle || !haystack) return 0;
  const m = needle.length;
  // Two columns over the term's positions; starting anywhere in the text costs nothing.
  let previous = Array.from({ length: m + 1 }, (_, i) => i);
  let current = new Array<number>(m + 1);
  let best = m;
  for (let j = 1; j <= haystack.length; j++) {
    current[0] = 0;
    const char = haystack[j - 1];
    for (let i = 1; i <= m; i++) {
      const substitution = previous[i - 1] + (needle[i - 1] === char ? 0 : 1);
      current[i] = Math.min(substitution, previous[i] + 1, current[i - 1] + 1);
    }
    if (current[m] < best) best = current[m];
    [previous, current] = [current, previous];
  }
  return Math.max(0, 1 - best / m);
}

/** The text without any whitespace, in lower case. */
export function squashLower(text: string): string {
  return text.replace(/\s+/g, '').toLowerCase();
}

/** A keyword proposed for a live search card. */
export interface KeywordCandidate {
  kind: 'word';
  keyword: string;
  query: string;
  confidence: number;
  /** A term the user quoted: always kept. */
  forced: boolean;
}

export const JACCARD_MIN = 0.5;

function jaccard(a: ReadonlySet<string>, b: ReadonlySet<string>): number {
  let shared = 0;
  for (const piece of a) if (b.has(piece)) shared++;
  const union = a.size + b.size - shared;
  return union === 0 ? 0 : shared / union;
}

/**
 * The candidates worth a card: no repeats of each other or of what is shown,
 * the longer of two nested keywords (quoted terms stay), and none too alike in
 * two-character pieces to one kept already.
 */
export function dedupeCandidates(candidates: readonly KeywordCandidate[], shown: readonly string[]): KeywordCandidate[] {
  const shownSquashed = shown.map(squashLower).filter(Boolean);
  const kept: { candidate: KeywordCandidate; squashed: string; pieces: Set<string> }[] = [];
  for (const candidate of candidates) {
    const squashed = squashLower(candidate.keyword);
    if (!squashed || kept.some((entry) => entry.squashed === squashed) || shownSquashed.includes(squashed)) continue;
    const pieces = new Set([...bigramSet(squashed), ...bigramSet(squashLower(candidate.query))]);
    if (candidate.forced) {
      kept.push({ candidate, squashed, pieces });
      continue;
    }
    if (kept.some((entry) => entry.squashed.includes(squashed))) continue;
    for (let at = kept.length - 1; at >= 0; at--) {
      if (!kept[at].candidate.forced && squashed.includes(kept[at].squashed)) kept.splice(at, 1);
    }
    if (pieces.size === 0) continue;
    const tooAlike = kept.some(
      (entry) =>
        !entry.squashed.includes(squashed) &&
        !squashed.includes(entry.squashed) &&
        jaccard(pieces, entry.pieces) >= JACCARD_MIN,
    );
    if (tooAlike || shownSquashed.some((keyword) => keyword.includes(squashed))) continue;
    kept.push({ candidate, squashed, pieces });
  }
  return kept.map((entry) => entry.candidate);
}

/** The text within `radius` of the cursor, widened to whole words when they end within `slack` characters. */
export function excerptAround(text: string, cursor: number, radius: number, slack = 15): string {
  const at = Math.min(Math.max(cursor, 0), text.length);
  let start = Math.max(0, at - radius);
  let end = Math.min(text.length, at + radius);
  const isWordChar = (index: number) => index >= 0 && index < text.length && !/\s/.test(text[index]);
  if (isWordChar(start - 1) && isWordChar(start)) {
    let wordStart = start;
    while (wordStart > 0 && isWordChar(wordStart - 1)) wordStart--;
    if (start - wordStart <= slack) start = wordStart;
  }
  if (isWordChar(end - 1) && isWordChar(end)) {
    let wordEnd = end;
    while (wordEnd < text.length && isWordChar(wordEnd)) wordEnd++;
    if (wordEnd - end <= slack) end = wordEnd;
  }
  return text.slice(start, end);
}

/** True when `a` (without blanks) is a proper part of `b`. */
export function containsKeyword(a: string, b: string): boolean {
  const squashedA = squashLower(a);
  const squashedB = squashLower(b);
  return squashedA !== '' && squashedA !== squashedB && squashedB.includes(squashedA);
}

export function isMissingFrom(keyword: string, text: string): boolean {
  const squashed = squashLower(keyword);
  return squashed !== '' && !squashLower(text).includes(squashed);
}

/** True when the keyword came only from the descriptions of the text's images. */
export function isFromImageOnly(keyword: string, text: string, descriptions: string): boolean {
  return descriptions !== '' && isMissingFrom(keyword, stripImages(text)) && !isMissingFrom(keyword, descriptions);
}

export interface SearchCardFlags {
  verbatim: boolean;
  collapsed: boolean;
  fromImage: boolean;
  stale: boolean;
}

/** Copies of the cards with the flags a live search card shows. */
export function markSearchCards<Card extends { keyword: string }>(
  cards: readonly Card[],
  text: string,
  descriptions = '',
): (Card & SearchCardFlags)[] {
  const plain = stripImages(text);
  return cards.map((card, index) => {
    const verbatim = !isMissingFrom(card.keyword, plain);
    return {
      ...card,
      verbatim,
      collapsed: cards.slice(0, index).some((earlier) => containsKeyword(card.keyword, earlier.keyword)),
      fromImage: !verbatim && isFromImageOnly(card.keyword, text, descriptions),
      stale: false,
    };
  });
}

export const MARKDOWN_IMAGE = /!\[[^\]]*\]\(\s*([^)\s]*)[^)]*\)/g;
const UPLOAD_PLACEHOLDER = /\[이미지 업로드 중[^\]]*\]/g;

/** The addresses of the markdown's images, in order. */
export function imageUrlsIn(markdown: string): string[] {
  return [...markdown.matchAll(MARKDOWN_IMAGE)].map((match) => match[1]).filter(Boolean);
}

/** The markdown with each image replaced by its description from `lookup`, or by a space. */
export function replaceImages(markdown: string, lookup?: (url: string) => string | null | undefined): string {
  return markdown
    .replace(MARKDOWN_IMAGE, (_whole, url: string) => {
      const description = url ? lookup?.(url) : undefined;
      return description ? ` (이미지: ${description}) ` : ' ';
    })
    .replace(UPLOAD_PLACEHOLDER, ' ');
}

export function stripImages(markdown: string): string {
  return replaceImages(markdown);
}
