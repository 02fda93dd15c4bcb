// A long text kept as the parts it came in. Joining the parts of a text of
// megabytes, or cutting it once joined, holds the window for tens of
// milliseconds: such a text is parsed from its first parts, hashed part by
// part (bytes.ts) and handed to the database part by part (platform/sql.ts).
// Join it only where one string is needed whole.

/** A text as a list of parts, none of which ends inside a surrogate pair. */
export class TextInParts {
  readonly parts: readonly string[];
  /** Its length in UTF-16 code units, as a string's `length`. */
  readonly length: number;

  constructor(parts: readonly string[]) {
    this.parts = parts;
    this.length = parts.reduce((sum, part) => sum + part.length, 0);
  }

  /** The whole text as one string. */
  join(): string {
    return this.parts.join('');
  }
}

/** A text as one string: `text` itself, or its parts joined. */
export function wholeText(text: string | TextInParts): string {
  return typeof text === 'string' ? text : text.join();
}

const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/**
 * The text in slices of at most `maxLength` code units (more only for a
 * `maxLength` below 2), each ending on a whole character: a slice never ends
 * between the two halves of a surrogate pair.
 */
export function slicesOf(text: string, maxLength: number): string[] {
  const slices: string[] = [];
  for (let start = 0; start < text.length; ) {
    let end = Math.min(text.length, start + maxLength);
    if (end < text.length && end - start > 1 && isLowSurrogate(text.charCodeAt(end))) end--;
    slices.push(text.slice(start, end));
    start = end;
  }
  return slices;
}
