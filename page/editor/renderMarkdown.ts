// The one road from markdown to HTML for every read-only view of the page:
// GitHub-flavoured markdown with single line breaks kept and only "#"
// headings (as in the editor), sanitised by DOMPurify with its default lists.
// Attachment images are pointed at their files in the vault on the way, and
// a memo's own <style> elements are confined to the memo (memoStyles.ts).
import DOMPurify from 'dompurify';
import { Marked, type Token, type TokensList } from 'marked';
import { attachmentAssetUrl } from './attachmentUrl';
import { confineMemoStyles } from './memoStyles';
import { taskCheckboxLabel } from './taskCheckbox';

const markdownParser = new Marked({
  async: false,
  gfm: true,
  breaks: true,
  // Underlined "===" / "---" lines never make a heading.
  tokenizer: { lheading: () => undefined },
  // A task item's box is named as the editor names it.
  renderer: {
    checkbox: ({ checked }) =>
      `<input ${checked ? 'checked="" ' : ''}disabled="" type="checkbox" aria-label="${taskCheckboxLabel(checked)}"> `,
  },
});

// A board renders hundreds of texts at once. Fixing the (default) lists once
// spares rebuilding them on every call, and sanitising in place inside one
// inert document spares a new parsed document per text: that document has no
// browsing context, so nothing parsed into it runs or loads.
DOMPurify.setConfig({ IN_PLACE: true });
const scratch = document.implementation.createHTMLDocument('');

// The markup the parser writes for markdown itself, which the sanitiser keeps
// as it is: these elements with these attributes, when DOMPurify accepts each
// value. Images are left out, as the hook below rewrites attachment ones.
const KEPT_TAGS = new Set(
  'p br hr h1 h2 h3 h4 h5 h6 ul ol li input strong em del code pre blockquote table thead tbody tr th td a'.split(' '),
);
const KEPT_ATTRIBUTES = new Set(['href', 'title', 'class', 'start', 'align', 'checked', 'disabled', 'type', 'aria-label']);
const TAG = /<\/?([a-z][a-z0-9]*)((?: [a-z-]+="[^"<>]*")*)>/y;
const ATTRIBUTE = / ([a-z-]+)="([^"<>]*)"/g;
// The entities the parser escapes attribute values with; any other one could
// hide a scheme from the check, so it is left to the sanitiser.
const OTHER_ENTITY = /&(?!(?:amp|quot|lt|gt|#39);)/;
const ENTITIES: Record<string, string> = { '&amp;': '&', '&quot;': '"', '&lt;': '<', '&gt;': '>', '&#39;': "'" };

/**
 * True when every tag in `html` is one of the parser's own, with attributes
 * the sanitiser accepts: sanitising such HTML changes nothing. Text outside
 * tags holds no "<" (the parser escapes it), so any other markup, raw HTML
 * a memo brings included, makes this false.
 */
export function keptBySanitiser(html: string): boolean {
  for (let at = html.indexOf('<'); at >= 0; at = html.indexOf('<', TAG.lastIndex)) {
    TAG.lastIndex = at;
    const tag = TAG.exec(html);
    if (!tag || !KEPT_TAGS.has(tag[1]!)) return false;
    for (const [, name, raw] of tag[2]!.matchAll(ATTRIBUTE)) {
      if (!KEPT_ATTRIBUTES.has(name!) || OTHER_ENTITY.test(raw!)) return false;
      const value = raw!.replace(/&(?:amp|quot|lt|gt|#39);/g, (entity) => ENTITIES[entity]!);
      if (!DOMPurify.isValidAttribute(tag[1]!, name!, value)) return false;
    }
  }
  return true;
}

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

/** The parser's HTML of a markdown text, not yet sanitised. */
export function markdownHtml(text: string): string {
  return markdownParser.parse(text) as string;
}

/**
 * Sanitised HTML of a markdown text; an absent text renders as empty. A text
 * with style elements comes back wrapped in one box (`SCOPE_ATTRIBUTE`) that
 * its style rules select inside of; each call gives that box a new scope.
 */
export function renderMarkdown(text: string | null | undefined): string {
  return sanitisedHtml(markdownHtml(text ?? ''));
}

/** The block tokens of a markdown text, for `renderMarkdownBlocks`. */
export function markdownBlocks(text: string): TokensList {
  return markdownParser.lexer(text);
}

/**
 * Sanitised HTML of blocks of a text (`markdownBlocks`), as `renderMarkdown`
 * makes it of the whole text: for a preview that shows the leading blocks
 * only. Leave no block out that a style element of the text could bring back
 * into view: a preview of such a text takes all of them.
 */
export function renderMarkdownBlocks(blocks: readonly Token[]): string {
  return sanitisedHtml(markdownParser.parser([...blocks]) as string);
}

function sanitisedHtml(html: string): string {
  // Most card texts are plain markdown, which the sanitiser keeps as it is:
  // as HTML it is already what the steps below would make of it, and parsing
  // it into a document, walking it and writing it out again cost the most of
  // all the steps of a preview.
  if (keptBySanitiser(html)) return html;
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
