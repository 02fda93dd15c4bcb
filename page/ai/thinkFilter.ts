// Reasoning models may write "<think>…</think>" before their answer; none of it
// is ever shown or parsed. Whole replies are stripped at once; streamed ones
// pass through a filter that also finds a tag split across two pieces.

const OPEN = '<think>';
const CLOSE = '</think>';

/** The reply without think blocks; an unclosed block runs to the end. Trimmed. */
export function stripThinkBlocks(text: string): string {
  return text
    .replace(/<think>[\s\S]*?<\/think>/g, '')
    .replace(/<think>[\s\S]*$/, '')
    .trim();
}

// The length of the longest tail of `text` that is a proper beginning of `tag`.
function partialTagLength(text: string, tag: string): number {
  for (let length = Math.min(tag.length - 1, text.length); length > 0; length--) {
    if (text.endsWith(tag.slice(0, length))) return length;
  }
  return 0;
}

export interface ThinkFilter {
  /** Takes the next piece of the stream; answers the text now known to be visible. */
  push(piece: string): string;
  /** Answers what is left and visible at the end of the stream, and starts over. */
  flush(): string;
}

export function thinkFilter(): ThinkFilter {
  let pending = '';
  let inside = false;
  return {
    push(piece) {
      pending += piece;
      let visible = '';
      // Each turn consumes one tag, so the loop ends within the pending text.
      for (;;) {
        const tag = inside ? CLOSE : OPEN;
        const at = pending.indexOf(tag);
        if (at < 0) {
          const kept = partialTagLength(pending, tag);
          if (!inside) visible += pending.slice(0, pending.length - kept);
          pending = pending.slice(pending.length - kept);
          return visible;
        }
        if (!inside) visible += pending.slice(0, at);
        pending = pending.slice(at + tag.length);
        inside = !inside;
      }
    },
    flush() {
      const rest = inside ? '' : pending;
      pending = '';
      inside = false;
      return rest;
    },
  };
}
