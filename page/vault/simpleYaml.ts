// Front matter in the plain forms that the program itself and most editors
// write, read without the YAML library, which takes about 0.3 ms a file (a
// second for 3,000 dropped files). Only forms whose meaning is certain are
// read here: lower-case keys; quoted texts on one line; plain texts, whole
// and decimal numbers, true, false and null; one level of nested mapping
// (layout) or list (deps). Anything else answers null, and the library reads
// the block: the answer is always what the library would give.

type Mapping = Record<string, unknown>;

const KEY = /^([a-z][a-z_]*):(?: (.*))?$/;
const NESTED_KEY = /^ {2}([a-z][a-z_]*): (.+)$/;
const LIST_ITEM = /^ {2}- (.+)$/;

// Characters that YAML does not print as they are, or reads as line breaks.
const UNPRINTABLE = /[\u0000-\u001f\u007f-\u009f\u2028\u2029\ufeff\ufffe\uffff]/;
const DOUBLE_QUOTED = /^"(?:[^"\\]|\\["\\/bfnrt])*"$/;
const SINGLE_QUOTED = /^'(?:[^']|'')*'$/;
// A plain text may not start with an indicator or a space.
const PLAIN_FIRST = /^[^\s\-?:,[\]{}#&*!|>'"%@`]/;
// Texts made only of these might be numbers, booleans or null to YAML.
const NUMBER_LIKE = /^[0-9A-Za-z.+\-~_]+$/;
const WHOLE = /^-?[1-9][0-9]{0,14}$|^0$/;
const DECIMAL = /^-?(?:0|[1-9][0-9]{0,14})\.[0-9]{1,15}$/;
const WORD = /^[A-Za-z][A-Za-z0-9_-]*$/;
const HEX_WORD = /^[0-9a-f]+$/;
const KEYWORD = /^(?:true|True|TRUE|false|False|FALSE|null|Null|NULL)$/;
const EXPONENT = /^[0-9]*e[0-9]*$/;

/** A scalar's value, or undefined when it is not in a form read here. */
function scalar(text: string): unknown {
  if (UNPRINTABLE.test(text)) return undefined;
  if (text.startsWith('"')) return DOUBLE_QUOTED.test(text) ? JSON.parse(text) : undefined;
  if (text.startsWith("'")) return SINGLE_QUOTED.test(text) ? text.slice(1, -1).replaceAll("''", "'") : undefined;
  if (!NUMBER_LIKE.test(text)) {
    const plain = PLAIN_FIRST.test(text) && !text.endsWith(' ') && !text.endsWith(':') && !text.includes(': ') && !text.includes(' #');
    return plain ? text : undefined;
  }
  if (text === 'true' || text === 'false') return text === 'true';
  if (text === 'null') return null;
  if ((WHOLE.test(text) || DECIMAL.test(text)) && !text.startsWith('-0')) return Number(text);
  if (WORD.test(text) && !KEYWORD.test(text)) return text;
  // A uid: hexadecimal with a letter that does not make it a number ("12e4").
  if (HEX_WORD.test(text) && /[a-f]/.test(text) && !EXPONENT.test(text)) return text;
  return undefined;
}

/**
 * The mapping of a front matter block (the lines between the two "---",
 * each ending with a line feed), or null when the block holds anything but
 * the forms read here.
 */
export function readSimpleYaml(block: string): Mapping | null {
  if (!block.endsWith('\n') || block.includes('\r')) return null;
  const lines = block.slice(0, -1).split('\n');
  const mapping: Mapping = {};
  for (let at = 0; at < lines.length; ) {
    const key = KEY.exec(lines[at++]!);
    if (!key || Object.hasOwn(mapping, key[1]!)) return null;
    let value: unknown;
    if (key[2] !== undefined) {
      value = scalar(key[2]);
    } else if (at < lines.length && LIST_ITEM.test(lines[at]!)) {
      const list: unknown[] = [];
      for (let item; at < lines.length && (item = LIST_ITEM.exec(lines[at]!)); at++) list.push(scalar(item[1]!));
      value = list.includes(undefined) ? undefined : list;
    } else if (at < lines.length && lines[at]!.startsWith(' ')) {
      const nested: Mapping = {};
      for (let pair; at < lines.length && (pair = NESTED_KEY.exec(lines[at]!)); at++) {
        if (Object.hasOwn(nested, pair[1]!)) return null;
        nested[pair[1]!] = scalar(pair[2]!);
      }
      value = Object.values(nested).includes(undefined) || Object.keys(nested).length === 0 ? undefined : nested;
    } else {
      value = null;
    }
    if (value === undefined) return null;
    mapping[key[1]!] = value;
  }
  return Object.keys(mapping).length > 0 ? mapping : null;
}
