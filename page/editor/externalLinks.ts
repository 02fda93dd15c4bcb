// Links leave the web view for the system browser; the page itself never
// navigates away from its own document.
import { openUrl } from '../platform/opener';

/** The address a link text stands for in the browser, or null for anything that is not a web address. */
export function normalizeExternalUrl(text: string): string | null {
  const trimmed = text.trim();
  if (/^https?:\/\//i.test(trimmed)) return trimmed;
  if (/^www\./i.test(trimmed)) return 'https://' + trimmed;
  return null;
}

/** True when the element is, or sits inside, a link to a web address. */
export function isExternalLinkTarget(element: Element | null): boolean {
  const href = element?.closest('a[href]')?.getAttribute('href');
  return href != null && normalizeExternalUrl(href) !== null;
}

/** Opens a web address in the system browser; failures only reach the console. */
export function openExternalUrl(text: string): void {
  const url = normalizeExternalUrl(text);
  if (url === null) return;
  openUrl(url).catch((error: unknown) => console.error('[externalLink] 링크 열기 실패:', error));
}
