import { describe, expect, test } from 'vitest';
import { EventLineTooLong, readEventData } from './eventStream';

const encoder = new TextEncoder();

/** One piece per read, as a network body delivers them; counts the reads and notes a cancel. */
function streamOf(pieces: Iterable<Uint8Array>, failAtEnd?: Error) {
  const queue = pieces[Symbol.iterator]();
  const seen = { reads: 0, cancelled: false };
  const body = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        seen.reads += 1;
        const next = queue.next();
        if (!next.done) controller.enqueue(next.value);
        else if (failAtEnd) controller.error(failAtEnd);
        else controller.close();
      },
      cancel() {
        seen.cancelled = true;
      },
    },
    { highWaterMark: 0 },
  );
  return { body, seen };
}
const bytesApart = (text: string) => [...encoder.encode(text)].map((byte) => Uint8Array.of(byte));
const LIMIT = { maxLineChars: 1000 };

async function dataOf(pieces: Iterable<Uint8Array>, limit = LIMIT) {
  const seen: string[] = [];
  await readEventData(streamOf(pieces).body, (data) => void seen.push(data), limit);
  return seen;
}

describe('readEventData', () => {
  test('lines and characters split at every byte, CR LF, comments, other fields and [DONE]', async () => {
    const body = ': keep-alive\r\nevent: message\r\ndata: {"t":"한글"}\r\n\r\ndata:   \n\ndata:[DONE]\n\ndata: 🙂 tail\n';
    expect(await dataOf(bytesApart(body))).toEqual(['{"t":"한글"}', '🙂 tail']);
    expect(await dataOf([encoder.encode(body)])).toEqual(['{"t":"한글"}', '🙂 tail']);
  });

  test('a last line the body never finishes is dropped', async () => {
    expect(await dataOf(bytesApart('data: one\ndata: {"cut'))).toEqual(['one']);
  });

  test('a failing read rejects after the lines before it', async () => {
    const seen: string[] = [];
    const { body } = streamOf([encoder.encode('data: a\n')], new Error('connection reset'));
    await expect(readEventData(body, (data) => void seen.push(data), LIMIT)).rejects.toThrow('connection reset');
    expect(seen).toEqual(['a']);
  });

  test('answering false stops reading and cancels the body', async () => {
    const { body, seen } = streamOf(['data: 1\n', 'data: 2\ndata: 3\n', 'data: 4\n'].map((line) => encoder.encode(line)));
    const data: string[] = [];
    await readEventData(body, (text) => data.push(text) < 2, LIMIT);
    expect(data).toEqual(['1', '2']);
    expect(seen).toMatchObject({ reads: 2, cancelled: true });
  });

  test.each([
    ['in one piece', (line: string) => [encoder.encode(line)]],
    ['a character at a time', (line: string) => bytesApart(line)],
    ['across a piece that ends another line', (line: string) => [encoder.encode(`data: 0\n${line.slice(0, 500)}`), encoder.encode(line.slice(500))]],
  ])('a line of exactly the limit is read, one character more fails the stream (%s)', async (_, split) => {
    const longest = `data: ${'가'.repeat(LIMIT.maxLineChars - 6)}`;
    expect((await dataOf(split(`${longest}\ndata: next\n`))).slice(-2)).toEqual([longest.slice(6), 'next']);
    await expect(dataOf(split(`${longest}나\ndata: next\n`))).rejects.toThrow(new EventLineTooLong(LIMIT.maxLineChars));
  });

  test('an endless line without a line feed fails as soon as it passes the limit', async () => {
    function* endless() {
      for (;;) yield encoder.encode('x'.repeat(100));
    }
    const { body, seen } = streamOf(endless());
    const reading = readEventData(body, () => undefined, LIMIT);
    await expect(reading).rejects.toMatchObject({ name: 'EventLineTooLong', message: '이벤트 스트림의 한 줄이 너무 깁니다 (최대 1000자)' });
    expect(seen).toMatchObject({ reads: 11, cancelled: true });
  });
});
