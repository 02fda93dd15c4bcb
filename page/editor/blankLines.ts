// Rendered markdown collapses blank lines; cards and prints show every blank
// line the user typed as an empty paragraph instead.

const FENCED_BLOCK = /```[\s\S]*?(?:```|$)/g;
const NEWLINE_AND_BLANK_LINES = /\n((?:[ \t]*\n)+)/g;

function keepBlankLines(part: string): string {
  return part.replace(NEWLINE_AND_BLANK_LINES, (_match, blanks: string) => {
    const count = blanks.split('\n').length - 1;
    return '\n\n' + '&nbsp;\n\n'.repeat(count);
  });
}

/** The markdown with each blank line outside fenced code turned into an empty paragraph. */
export function preserveBlankLines(markdown: string): string {
  let out = '';
  let last = 0;
  for (const fence of markdown.matchAll(FENCED_BLOCK)) {
    out += keepBlankLines(markdown.slice(last, fence.index)) + fence[0];
    last = fence.index + fence[0].length;
  }
  return out + keepBlankLines(markdown.slice(last));
}
