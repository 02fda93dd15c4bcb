// The terms a saved search card's keyword is looked for by, in the editor's
// marks and in the board's list of cards. Kept apart from the marks, which
// need the code editor: the board uses the terms without loading it.

/** The terms tried for a keyword: the whole trimmed keyword, then its other words of two or more characters, longest first. */
export function splitHighlightTerms(keyword: string): string[] {
  const whole = keyword.trim();
  if (whole === '') return [];
  const words = whole.split(/\s+/).filter((word) => word.length >= 2 && word !== whole);
  const distinct = [...new Set(words)].sort((a, b) => b.length - a.length);
  return [whole, ...distinct];
}
