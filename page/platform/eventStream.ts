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
  // The line begun and not yet ended, in the pieces it came in.
  let unfinished: string[] = [];
  let unfinishedLength = 0;
  try {
    for (;;) {
      const { done, value } = await read(reader);
      if (done) return;
      const text = decoder.decode(value, { stream: true });
      let start = 0;
      for (let end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', start)) {
        if (unfinishedLength + end - start > maxLineChars) throw new EventLineTooLong(maxLineChars);
        let line = text.slice(start, end);
        if (unfinished.length) {
          unfinished.push(line);
          line = unfinished.join('');
          unfinished = [];
          unfinishedLength = 0;
        }
        start = end + 1;
        const field = line.replace(/\r$/, '').trim();
        if (!field.startsWith('data:')) continue;
        const data = field.slice('data:'.length).trim();
        if (data !== '' && data !== '[DONE]' && onData(data) === false) return;
      }
      if (unfinishedLength + text.length - start > maxLineChars) throw new EventLineTooLong(maxLineChars);
      if (start < text.length) {
        unfinished.push(text.slice(start));
        unfinishedLength += text.length - start;
      }
    }
  } finally {
    // Lets the connection go when the caller stops, or its callback throws, mid-stream.
    reader.cancel().catch(() => undefined);
  }
}
