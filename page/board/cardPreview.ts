// The rendered previews of card texts. A card that scrolls back into view,
// or a folder opened again, shows the same texts as before: their sanitised
// HTML is kept, so that only new or changed texts go through the markdown
// parser and the sanitiser. Attachment image URLs depend on the vault root,
// so a new root starts the store afresh.
import { renderMarkdown } from '../editor/renderMarkdown';
import { currentVaultRoot } from '../editor/vaultRoot';

/** The most previews kept; the least recently drawn go first. */
export const PREVIEW_LIMIT = 3000;

const previews = new Map<string, string>();
let previewsRoot: string | undefined;

/** The sanitised HTML of a card's preview text, rendered once per text and vault root. */
export function cardPreviewHtml(text: string): string {
  const root = currentVaultRoot();
  if (root !== previewsRoot) {
    previews.clear();
    previewsRoot = root;
  }
  let html = previews.get(text);
  if (html === undefined) {
    html = renderMarkdown(text);
    if (previews.size >= PREVIEW_LIMIT) previews.delete(previews.keys().next().value!);
  } else {
    // Drawn again: it moves to the recent end.
    previews.delete(text);
  }
  previews.set(text, html);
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
