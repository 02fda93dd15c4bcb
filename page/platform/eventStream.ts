// Reads the "data:" lines of a server-sent event stream as its bytes arrive,
// for the chat answer and the sync server's announcements. Lines and
// characters may be split anywhere across the pieces of the body. Each piece
// is scanned once, so a line costs what its length does however many pieces
// bring it, and a line longer than the caller allows fails the stream before
// a broken or hostile server can fill memory with it.

/** A line went past the caller's limit without ending; nothing of it beyond the limit was kept. */
export class EventLineTooLong extends Error {
  constructor(limit: number) {
    super(`이벤트 스트림의 한 줄이 너무 깁니다 (최대 ${limit}자)`);
    this.name = 'EventLineTooLong';
  }
}

export interface EventStreamOptions {
  /** The longest line, in characters, that the stream may send. */
  maxLineChars: number;
  /** Reads the next piece; the sync client puts its idle limit around it. */
  read?: (reader: ReadableStreamDefaultReader<Uint8Array>) => Promise<ReadableStreamReadResult<Uint8Array>>;
}

export interface EventDataSplitter {
  /**
   * Takes the next piece of decoded text; answers the data of each "data:"
   * line it ended, trimmed, empty data and "[DONE]" included. Throws
   * `EventLineTooLong` for a line past the limit.
   */
  push(text: string): string[];
  /** The data of the line begun and never ended, when it is a data line; null otherwise. */
  unfinished(): string | null;
}

// The data of one line, or null for comments, other fields and blank lines.
function dataOf(line: string): string | null {
  const field = line.replace(/\r$/, '').trim();
  return field.startsWith('data:') ? field.slice('data:'.length).trim() : null;
}

/** The line splitting of an event stream, for a reader that drives the body itself. */
export function eventDataSplitter(maxLineChars: number): EventDataSplitter {
  // The line begun and not yet ended, in the pieces it came in.
  let pending: string[] = [];
  let pendingLength = 0;
  return {
    push(text) {
      const data: string[] = [];
      let start = 0;
      for (let end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', start)) {
        if (pendingLength + end - start > maxLineChars) throw new EventLineTooLong(maxLineChars);
        let line = text.slice(start, end);
        if (pending.length) {
          pending.push(line);
          line = pending.join('');
          pending = [];
          pendingLength = 0;
        }
        start = end + 1;
        const value = dataOf(line);
        if (value !== null) data.push(value);
      }
      if (pendingLength + text.length - start > maxLineChars) throw new EventLineTooLong(maxLineChars);
      if (start < text.length) {
        pending.push(text.slice(start));
        pendingLength += text.length - start;
      }
      return data;
    },
    unfinished() {
      return pending.length ? dataOf(pending.join('')) : null;
    },
  };
}

/**
 * Calls `onData` with each data line's text, in order, until the body ends or
 * `onData` answers false. Comment and other field lines, empty data and
 * "[DONE]" are skipped; a last line that the body never finishes is dropped.
 * A failing read rejects, and so does a line longer than `maxLineChars`
 * (`EventLineTooLong`). The body is cancelled whenever this returns.
 */
export async function readEventData(
  body: ReadableStream<Uint8Array>,
  onData: (data: string) => void | boolean,
  { maxLineChars, read = (reader) => reader.read() }: EventStreamOptions,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const lines = eventDataSplitter(maxLineChars);
  try {
    for (;;) {
      const { done, value } = await read(reader);
      if (done) return;
      for (const data of lines.push(decoder.decode(value, { stream: true }))) {
        if (data !== '' && data !== '[DONE]' && onData(data) === false) return;
      }
    }
  } finally {
    // Lets the connection go when the caller stops, or its callback throws, mid-stream.
    reader.cancel().catch(() => undefined);
  }
}
