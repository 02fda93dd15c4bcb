// What the chat benchmark runs inside the program's page: the floor, the
// streamed answer's bytes read to their end through the shell's fetch and
// nothing else done with them.
import { fetch } from '../../page/platform/http';

/** Posts `body` to `url` and reads the answer to its end; answers its byte count. */
export async function readPlain(url: string, body: string): Promise<number> {
  const response = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body, connectTimeout: 15_000 });
  const reader = response.body!.getReader();
  let bytes = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return bytes;
    bytes += value.byteLength;
  }
}
