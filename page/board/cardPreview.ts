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
