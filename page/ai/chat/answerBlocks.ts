// Cuts a chat answer that grows as it streams into blocks of markdown that
// never change once complete, so that each new frame renders only the block
// still growing instead of the whole answer again. Rendering the blocks one by
// one gives the HTML that rendering the whole answer at once gives:
//  - a block ends only at a blank line followed by the whole first line of
//    the next top-level block, which decides whether that block joins the one
//    before (an item continuing a list) and after which no later text can
//    reach back;
//  - link reference definitions and raw HTML can tie distant parts of a text
//    together (a definition serves links anywhere; an unclosed tag wraps what
//    follows), so an answer holding either stays one block.
// The blocks are found with marked's lexer in its default rules; the page's
// renderer only turns off underlined headings, which never span a blank line.
import { Lexer, walkTokens } from 'marked';

/** Answers the blocks of `text`: all but the last are complete and stay as they are. */
export type AnswerBlockSplitter = (text: string) => readonly string[];

const ENDS_IN_BLANK_LINE = /\n[ \t]*\n$/;

/**
 * A splitter that remembers the complete blocks of the text it saw last. A
 * text that does not continue that one (another message) starts it over.
 */
export function answerBlockSplitter(): AnswerBlockSplitter {
  let done: string[] = [];
  let doneLength = 0;
  let seen = '';
  let whole = false;

  return (text) => {
    if (!text.startsWith(seen)) {
      done = [];
      doneLength = 0;
      whole = false;
    }
    seen = text;
    if (whole) return [text];
    const rest = text.slice(doneLength);
    const tokens = Lexer.lex(rest);
    if (tiesParts(tokens)) {
      whole = true;
      return [text];
    }
    let last = tokens.length - 1;
    while (last >= 0 && tokens[last]!.type === 'space') last--;
    let offset = 0;
    let candidate = 0;
    let complete = 0;
    for (let index = 0; index <= last; index++) {
      const token = tokens[index]!;
      // A block's first line decides whether it joins the block before it
      // (an item continuing a list), so a cut holds once that line has ended.
      if (token.type !== 'space' && candidate > complete && (index < last || rest.includes('\n', offset))) complete = candidate;
      offset += token.raw.length;
      if (token.type === 'space' || ENDS_IN_BLANK_LINE.test(token.raw)) candidate = offset;
    }
    if (complete > 0) {
      done = [...done, rest.slice(0, complete)];
      doneLength += complete;
    }
    const tail = text.slice(doneLength);
    return tail ? [...done, tail] : done;
  };
}

function tiesParts(tokens: ReturnType<typeof Lexer.lex>): boolean {
  if (Object.keys(tokens.links).length > 0) return true;
  let html = false;
  walkTokens(tokens, (token) => {
    if (token.type === 'html') html = true;
  });
  return html;
}
