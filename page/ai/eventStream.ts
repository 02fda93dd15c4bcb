// Reads the "data:" lines of a server-sent event stream as its bytes arrive.
// Lines and characters may be split anywhere across the pieces of the body.

/**
 * Calls `onData` with each data line's text, in order, until the body ends.
 * Comment and other field lines, empty data and "[DONE]" are skipped; a last
 * line that the body never finishes is dropped. A failing read rejects.
 */
export async function readEventData(body: ReadableStream<Uint8Array>, onData: (data: string) => void): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let unfinished = '';
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      const lines = (unfinished + decoder.decode(value, { stream: true })).split('\n');
      unfinished = lines.pop() ?? '';
      for (const line of lines) {
        const field = line.replace(/\r$/, '').trim();
        if (!field.startsWith('data:')) continue;
        const data = field.slice('data:'.length).trim();
        if (data !== '' && data !== '[DONE]') onData(data);
      }
    }
  } finally {
    // Lets the connection go when a caller's callback throws mid-stream.
    reader.cancel().catch(() => undefined);
  }
}
