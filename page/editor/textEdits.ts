// Small text rules of the editor: joining dictated text and replacing only
// what changed when the text is set from outside.

/** `b` (trimmed) after `a`, with one space between them unless `a` already ends in whitespace. */
export function appendWithSpace(a: string, b: string): string {
  const tail = b.trim();
  if (tail === '') return a;
  if (a === '') return tail;
  return /\s$/.test(a) ? a + tail : a + ' ' + tail;
}

/**
 * The dictated text as it goes between the characters `before` and `after`
 * (each empty at a document edge): spaced off from neighbouring words.
 */
export function transcriptInsertText(before: string, after: string, text: string): string {
  const core = text.trim();
  if (core === '') return '';
  const front = before !== '' && !/\s/.test(before) ? ' ' : '';
  const back = after !== '' && !/\s/.test(after) ? ' ' : '';
  return front + core + back;
}

/** The one change that turns `oldText` into `newText`, touching only the differing middle. */
export function middleChange(oldText: string, newText: string): { from: number; to: number; insert: string } {
  const limit = Math.min(oldText.length, newText.length);
  let prefix = 0;
  while (prefix < limit && oldText.charCodeAt(prefix) === newText.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (
    suffix < limit - prefix &&
    oldText.charCodeAt(oldText.length - 1 - suffix) === newText.charCodeAt(newText.length - 1 - suffix)
  )
    suffix++;
  return { from: prefix, to: oldText.length - suffix, insert: newText.slice(prefix, newText.length - suffix) };
}
