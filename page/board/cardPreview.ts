// The rendered previews of card texts. A card shows the start of its text,
// clipped at the bottom of its body: only the lines and blocks that can show
// are rendered (previewFit.ts), which spares the parser and the layout the
// rest of a long memo. A card that scrolls back into view, or a folder opened
// again, shows the same texts as before: their sanitised HTML is kept, so
// that only new or changed texts (or sizes) go through the markdown parser
// and the sanitiser. Attachment image URLs depend on the vault root, so a new
// root starts the store afresh.
import { preserveBlankLines } from '../editor/blankLines';
import { markdownBlocks, renderMarkdown, renderMarkdownBlocks } from '../editor/renderMarkdown';
import { currentVaultRoot } from '../editor/vaultRoot';
import { measurable, shownBlockCount, TEXT_LINE_PX, type CardBox } from './previewFit';

/** The most previews kept; the least recently drawn go first. */
export const PREVIEW_LIMIT = 3000;

const previews = new Map<string, string>();
let previewsRoot: string | undefined;

/** The first `count` lines of a text, and whether that is all of it. */
export function leadingLines(text: string, count: number): { text: string; whole: boolean } {
  let end = -1;
  for (let i = 0; i < count; i++) {
    end = text.indexOf('\n', end + 1);
    if (end < 0) return { text, whole: true };
  }
  return { text: text.slice(0, end), whole: false };
}

/**
 * The most lines of a text a card of this height renders. Each kept line
 * draws at least 8 pixels unless it draws nothing at all, so the cut lies
 * well below the card's edge: it bounds the work for a text that cannot be
 * measured (previewFit.ts), and for one whose blocks draw little.
 */
const lineCap = (card: CardBox) => Math.ceil(card.height / 8);

function renderPreview(capped: string, card: CardBox): string {
  if (!measurable(capped)) return renderMarkdown(preserveBlankLines(capped));
  const cap = lineCap(card);
  // Lexing is most of a preview's cost, and the first lines of a memo
  // usually fill a card: lines are lexed a few at first, then twice as many
  // each time, until the blocks read fill the body.
  for (let lines = Math.min(cap, Math.ceil(card.height / TEXT_LINE_PX)); ; lines = Math.min(cap, lines * 2)) {
    const part = leadingLines(capped, lines);
    const blocks = markdownBlocks(preserveBlankLines(part.text));
    const shown = shownBlockCount(blocks, card);
    // The blocks before the last one lexed are whole: the lines after them cannot change them.
    if (shown < blocks.length || part.whole || lines === cap) return renderMarkdownBlocks(blocks.slice(0, shown));
  }
}

/**
 * The sanitised HTML of what a card of the given size shows of a text,
 * rendered once per text, size and vault root.
 */
export function cardPreviewHtml(content: string, card: CardBox): string {
  const root = currentVaultRoot();
  if (root !== previewsRoot) {
    previews.clear();
    previewsRoot = root;
  }
  const capped = leadingLines(content, lineCap(card));
  const key = `${card.width}x${card.height}\n${capped.text}`;
  let html = previews.get(key);
  if (html === undefined) {
    html = renderPreview(capped.text, card);
    if (previews.size >= PREVIEW_LIMIT) previews.delete(previews.keys().next().value!);
  } else {
    // Drawn again: it moves to the recent end.
    previews.delete(key);
  }
  previews.set(key, html);
  return html;
}

/** The parts of a memo as cards usually hold them: a heading, a list with emphasis, a link. */
const PARTS = ['회의', '## 회의', '- **일정** 확인\n- [ ] 예산 검토', '> 참고: https://example.com/a_b *메모* `코드`'];
const SAMPLE = PARTS.slice(1).join('\n');
// Plain markdown skips the sanitiser; a memo with an image takes it.
const SAMPLES = [SAMPLE, `${SAMPLE}\n\n![그림](/attachments/2024-05/0123456789abcdef.png)`];
const WARM_RUNS = 30;
/** The parts first, each in a slice of its own while it is cold: the first render of everything at once held the window for 60 to 100 ms. */
const warmText = (run: number) => (run < PARTS.length ? PARTS[run]! : `${SAMPLES[run % SAMPLES.length]} ${run}`);
/**
 * A slice renders again only while this much idle time is left: a render of
 * the samples with their code still cold takes tens of milliseconds, and a
 * slice that overruns its 50 ms holds the window's input as a long task.
 */
const WARM_SLICE_SPARE_MS = 25;

/**
 * Runs the markdown parser, the check of its markup and the sanitiser over
 * samples while the window is idle, so that the first board opened finds
 * their code compiled and hot instead of paying for that with its first
 * cards. Works in idle slices and stops when it is done; the kept previews
 * are not touched.
 */
export function warmCardPreviews(): () => void {
  let runs = 0;
  let handle = 0;
  const work = (deadline: IdleDeadline) => {
    do renderMarkdown(warmText(runs));
    while (++runs < WARM_RUNS && deadline.timeRemaining() > WARM_SLICE_SPARE_MS);
    if (runs < WARM_RUNS) handle = requestIdleCallback(work);
  };
  handle = requestIdleCallback(work);
  return () => cancelIdleCallback(handle);
}
