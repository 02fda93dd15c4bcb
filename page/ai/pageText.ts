// The readable text of a web page behind a search result, for the detail
// search. Only pages on public hosts are read (the facility refuses this
// machine and private networks, also after redirects), only HTML or other
// text, and only while the page answers in time.
import { fetch } from '../platform/http';

export const PAGE_TEXT_CHARS = 2500;
export const PAGE_CONNECT_TIMEOUT_MS = 8000;
/** From the start of the request until the answer's head has arrived. */
export const PAGE_HEAD_TIMEOUT_MS = 10_000;
/** A body that stops arriving for this long is given up. */
export const PAGE_IDLE_TIMEOUT_MS = 10_000;

const HIDDEN_ELEMENTS = 'script, style, noscript, svg, nav, header, footer, aside, iframe';
/** Elements that the browser would set on lines of their own; their text must not run into the next. */
const BLOCK_ELEMENTS =
  'address, article, blockquote, br, caption, dd, details, div, dl, dt, fieldset, figcaption, figure, form, ' +
  'h1, h2, h3, h4, h5, h6, hr, li, main, ol, p, pre, section, summary, table, tr, ul';
/** Marks a line break until the page's own whitespace is collapsed; the HTML parser never leaves one in text. */
const BREAK = '\u0000';

/** The visible text of an HTML page: one line per block, runs of blanks inside a line made one space. */
export function readableText(html: string): string {
  const body = new DOMParser().parseFromString(html, 'text/html').body;
  if (!body) return '';
  for (const element of body.querySelectorAll(HIDDEN_ELEMENTS)) element.remove();
  for (const element of body.querySelectorAll(BLOCK_ELEMENTS)) {
    element.before(BREAK);
    element.after(BREAK);
  }
  for (const cell of body.querySelectorAll('td, th')) cell.after(' ');
  return (body.textContent ?? '')
    .replace(/\s+/g, ' ')
    .replace(/ ?\u0000[\u0000 ]*/g, '\n')
    .trim();
}

/** The first 2,500 characters of the page's readable text; null for anything else or any failure. */
export async function fetchPageText(address: string): Promise<string | null> {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), PAGE_HEAD_TIMEOUT_MS);
  try {
    const response = await fetch(url.href, {
      headers: { Accept: 'text/html,application/xhtml+xml,*/*' },
      connectTimeout: PAGE_CONNECT_TIMEOUT_MS,
      idleTimeout: PAGE_IDLE_TIMEOUT_MS,
      signal: abort.signal,
      publicOnly: true,
    });
    clearTimeout(timer);
    const type = response.headers.get('content-type');
    if (response.status < 200 || response.status >= 300 || (type !== null && !/html|text|xml/i.test(type))) {
      await response.body?.cancel().catch(() => undefined);
      return null;
    }
    const text = readableText(await response.text());
    return text ? text.slice(0, PAGE_TEXT_CHARS) : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}
