// The feature-request text and its one limit. Lengths are counted in UTF-16
// units everywhere (the counter, the text area's maxLength and the cut), and
// a cut never splits an emoji's surrogate pair.
import { cutUtf16 } from '../text/plainText';

export const FEEDBACK_MAX_CHARS = 5000;

/** The text cut to at most `max` units, one shorter when the cut would split a surrogate pair. */
export function cutToLimit(text: string, max = FEEDBACK_MAX_CHARS): string {
  return cutUtf16(text, max);
}

/** `insert` in place of the selection, cut to the limit; the caret goes after the insert. */
export function insertAtSelection(text: string, start: number, end: number, insert: string): { text: string; caret: number } {
  const next = cutToLimit(text.slice(0, start) + insert + text.slice(end));
  return { text: next, caret: Math.min(start + insert.length, next.length) };
}

/** The platform name the request carries, from the user agent. */
export function platformName(userAgent: string): 'macOS' | 'Windows' | 'Linux' {
  if (userAgent.includes('Mac')) return 'macOS';
  if (userAgent.includes('Windows')) return 'Windows';
  return 'Linux';
}
