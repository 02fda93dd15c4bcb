// How much of a text a card shows. A card clips its text at the bottom of its
// body, so the blocks that begin below that edge need neither rendering nor
// laying out: at a folder's opening they were most of the work of drawing its
// cards (a 260 × 90 card shows two lines of a memo of pages). A block left out
// must never have shown, so every size here is a lower bound of what the
// stylesheets draw (Board.css, markdown.css):
//   - a card: padding 6 and 8 px above and below, 10 px beside, borders of
//     1 px and 4 px on the left, a head at least 20 px high above the body;
//   - text 13 px high at a line height of 1.6: a line of a paragraph, a list
//     item, a quote or a code block (0.92 em) is at least 19 px high, a
//     heading's (h6 at 0.67 em) at least 11 px;
//   - long words break anywhere, so a line holds at most the body's width;
//     a Korean, Chinese or Japanese character draws at least 0.75 em wide,
//     a Latin letter or digit at least 0.2 em, anything else maybe nothing.
// A text with raw HTML is not measured here: its own style sheet may size
// and hide anything, wherever in the text it stands.
// Pure: it reads the parser's tokens, never the page.
import type { Token, Tokens } from 'marked';

/** A card's size in pixels. */
export interface CardBox {
  width: number;
  height: number;
}

const CARD_CHROME_W = 10 + 10 + 1 + 4;
const CARD_CHROME_H = 6 + 8 + 1 + 1 + 20;
/** The least height of a line of text in a card. */
export const TEXT_LINE_PX = 19;
const HEADING_LINE_PX = 11;
const FONT_PX = 13;
const WIDE_CHAR_PX = 0.75 * FONT_PX;
const NARROW_CHAR_PX = 0.2 * FONT_PX;

const WIDE_CHARS = /[\u3040-\u30ff\u4e00-\u9fff\uac00-\ud7a3]/g;
const NARROW_CHARS = /[A-Za-z0-9]/g;
// A no-break space holds its line open; any other reference may draw nothing.
const NO_BREAK_SPACES = /&(?:nbsp|#160|#x0*a0);/gi;
const REFERENCES = /&(?:#\d+|#x[0-9a-f]+|[a-z][a-z0-9]*);/gi;
// Characters drawn for sure: neither spaces nor marks and format characters, which may draw nothing.
const DRAWN = /[^\s\p{Cf}\p{Mn}\p{Me}]/u;
// Tags, comments and declarations: raw HTML (autolinks in angle brackets too, which only costs the cut).
const RAW_HTML = /<[A-Za-z!/?]/;
// A definition anywhere makes a link of a reference before it.
const LINK_DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

/** Whether the blocks of `markdown` can be measured here: no raw HTML and no link definitions. */
export function measurable(markdown: string): boolean {
  return !RAW_HTML.test(markdown) && !LINK_DEFINITION.test(markdown);
}

/** The text area of a card: its body's width and the most height it can have. */
function bodyOf(card: CardBox): CardBox {
  return { width: card.width - CARD_CHROME_W, height: card.height - CARD_CHROME_H };
}

const count = (text: string, chars: RegExp) => text.match(chars)?.length ?? 0;

/** The runs of inline content between line breaks: what each draws at least. */
interface Run {
  width: number;
  content: boolean;
}

function addText(run: Run, text: string): void {
  const plain = text.replace(NO_BREAK_SPACES, '\u00a0').replace(REFERENCES, '');
  run.width += count(plain, WIDE_CHARS) * WIDE_CHAR_PX + count(plain, NARROW_CHARS) * NARROW_CHAR_PX;
  run.content ||= DRAWN.test(plain) || plain.includes('\u00a0');
}

function collectRuns(tokens: readonly Token[], runs: Run[]): void {
  for (const token of tokens) {
    const run = runs.at(-1)!;
    switch (token.type) {
      case 'br':
        runs.push({ width: 0, content: false });
        break;
      case 'text':
        if (token.tokens) collectRuns(token.tokens, runs);
        else addText(run, token.text as string);
        break;
      case 'escape':
      case 'codespan':
        addText(run, token.text as string);
        break;
      case 'strong':
      case 'em':
      case 'del':
      case 'link':
        collectRuns(token.tokens ?? [], runs);
        break;
      case 'image':
      case 'checkbox':
        run.content = true;
        break;
    }
  }
}

/** The fewest lines inline content takes in a body of `width`: each run between breaks on lines of its own. */
function minLines(tokens: readonly Token[], width: number): number {
  const runs: Run[] = [{ width: 0, content: false }];
  collectRuns(tokens, runs);
  let lines = 0;
  for (const run of runs) if (run.content) lines += Math.max(1, Math.ceil(run.width / width));
  return lines;
}

/** The least height a block draws in a body of `width`. */
export function minBlockHeight(block: Token, width: number): number {
  switch (block.type) {
    case 'paragraph':
    case 'text':
      return minLines(block.tokens ?? [{ type: 'text', raw: block.raw, text: block.text as string }], width) * TEXT_LINE_PX;
    case 'heading':
      return minLines(block.tokens ?? [], width) > 0 ? HEADING_LINE_PX : 0;
    case 'code':
      return (block.text as string) === '' ? 0 : (block.text as string).split('\n').length * TEXT_LINE_PX;
    case 'blockquote':
      return sumHeights(block.tokens ?? [], width);
    case 'list':
      return (block as Tokens.List).items.reduce((sum, item) => sum + sumHeights(item.tokens, width), 0);
    default:
      // Rules, tables, spaces: nothing is counted on.
      return 0;
  }
}

function sumHeights(blocks: readonly Token[], width: number): number {
  return blocks.reduce((sum, block) => sum + minBlockHeight(block, width), 0);
}

/**
 * How many of the leading blocks of a measurable text a card shows: every
 * block up to the first that begins at or below the bottom of the card's
 * body by the bounds above; all of them when none does.
 */
export function shownBlockCount(blocks: readonly Token[], card: CardBox): number {
  const body = bodyOf(card);
  let top = 0;
  for (let i = 0; i < blocks.length; i++) {
    if (top >= body.height) return i;
    top += minBlockHeight(blocks[i]!, body.width);
  }
  return blocks.length;
}
