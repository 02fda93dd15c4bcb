// The one road from markdown to HTML for every read-only view of the page:
// GitHub-flavoured markdown with single line breaks kept and only "#"
// headings (as in the editor), sanitised by DOMPurify with its default lists.
// Attachment images are pointed at their files in the vault on the way, and
// a memo's own <style> elements are confined to the memo (memoStyles.ts).
import DOMPurify from 'dompurify';
import { Marked } from 'marked';
import { attachmentAssetUrl } from './attachmentUrl';
import { confineMemoStyles } from './memoStyles';

const markdownParser = new Marked({
  async: false,
  gfm: true,
  breaks: true,
  // Underlined "===" / "---" lines never make a heading.
  tokenizer: { lheading: () => undefined },
});

// A board renders hundreds of texts at once. Fixing the (default) lists once
// spares rebuilding them on every call, and sanitising in place inside one
// inert document spares a new parsed document per text: that document has no
// browsing context, so nothing parsed into it runs or loads.
DOMPurify.setConfig({ IN_PLACE: true });
const scratch = document.implementation.createHTMLDocument('');

DOMPurify.addHook('afterSanitizeAttributes', (node) => {
  if (node.nodeName !== 'IMG') return;
  const image = node as Element;
  const urls = attachmentAssetUrl(image.getAttribute('src') ?? '');
  if (!urls) return;
  image.setAttribute('src', urls.display);
  image.setAttribute('data-original', urls.original);
  image.setAttribute('loading', 'lazy');
  image.classList.add('md-attachment');
});

/**
 * Sanitised HTML of a markdown text; an absent text renders as empty. A text
 * with style elements comes back wrapped in one box (`SCOPE_ATTRIBUTE`) that
 * its style rules select inside of; each call gives that box a new scope.
 */
export function renderMarkdown(text: string | null | undefined): string {
  const html = markdownParser.parse(text ?? '') as string;
  // Parsed as a whole document, as a fresh one would be: elements that lead
  // the text and belong in a head (style, title) land there, out of the result.
  scratch.documentElement.innerHTML = html;
  const body = scratch.body;
  const leadingSpace = /^[\r\n\t ]+/.exec(html);
  if (leadingSpace) body.prepend(leadingSpace[0]);
  DOMPurify.sanitize(body);
  confineMemoStyles(body);
  return body.innerHTML;
}
