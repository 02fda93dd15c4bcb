// Vault text as other tools write it. Several Windows editors open a UTF-8
// file with a byte order mark; the readers of markdown and JSON records take
// the text after it, so such an editor's save is read like any other.

const BOM = '\uFEFF';

/** The text without one leading byte order mark. */
export function withoutBom(text: string): string {
  return text.startsWith(BOM) ? text.slice(BOM.length) : text;
}
