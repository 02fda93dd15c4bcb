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

/** The first 2,500 characters of the page's visible text; null for anything else or any failure. */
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
    const html = await response.text();
    const document = new DOMParser().parseFromString(html, 'text/html');
    for (const element of document.querySelectorAll(HIDDEN_ELEMENTS)) element.remove();
    const text = (document.body?.textContent ?? '').replace(/\s+/g, ' ').trim();
    return text ? text.slice(0, PAGE_TEXT_CHARS) : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}
