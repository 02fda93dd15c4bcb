// The transcriber over a fake of the "stt-rt" event stream: finals in commit
// order, the gap skip, interim texts, stops, errors and a lost connection.
import { describe, expect, test } from 'vitest';
import { CONNECTION_LOST, RealtimeTranscriber, type SttRtEvent } from './RealtimeTranscriber';

function setup(options: { startFails?: string } = {}) {
  const log = { finals: [] as string[], interims: [] as string[], listening: [] as boolean[], errors: [] as string[], activity: 0, stops: 0 };
  let handler: ((event: SttRtEvent) => void) | null = null;
  let unsubscribed = false;
  const transcriber = new RealtimeTranscriber(
    {
      async start() {
        if (options.startFails) throw new Error(options.startFails);
      },
      async stop() {
        log.stops += 1;
        throw new Error('stop failures are ignored');
      },
      async subscribe(h) {
        handler = h;
        return () => (unsubscribed = true);
      },
    },
    {
      onFinal: (text) => log.finals.push(text),
      onInterim: (text) => log.interims.push(text),
      onListening: (on) => log.listening.push(on),
      onError: (message) => log.errors.push(message),
      onActivity: () => (log.activity += 1),
    },
  );
  const send = (...events: SttRtEvent[]) => events.forEach((event) => handler!(event));
  return { transcriber, log, send, unsubscribed: () => unsubscribed };
}

const committed = (item: string): SttRtEvent => ({ kind: 'committed', item });
const completed = (item: string, text: string): SttRtEvent => ({ kind: 'completed', item, text });
const delta = (item: string, text: string): SttRtEvent => ({ kind: 'delta', item, text });

describe('finals', () => {
  test.each([
    { name: 'B completed before A waits for A', events: [committed('A'), committed('B'), completed('B', '둘'), completed('A', '하나')], finals: ['하나', '둘'] },
    {
      name: 'A never completing is skipped once B, C and D wait',
      events: [committed('A'), committed('B'), committed('C'), committed('D'), completed('B', '비'), completed('C', '씨'), completed('D', '디')],
      finals: ['비', '씨', '디'],
    },
    {
      name: 'a final for an item already skipped comes after those that overtook it',
      events: [committed('A'), completed('B', '비'), completed('C', '씨'), completed('D', '디'), completed('A', '에이')],
      finals: ['비', '씨', '디', '에이'],
    },
    { name: 'a completed event without an item comes out at once', events: [committed('A'), completed('', '바로')], finals: ['바로'] },
    { name: 'blank finals are dropped; a leading space is kept', events: [completed('A', '   '), completed('B', ' 띄어')], finals: [' 띄어'] },
  ])('$name', async ({ events, finals }) => {
    const { transcriber, log, send } = setup();
    await transcriber.start();
    send(...events);
    expect(log.finals).toEqual(finals);
  });
});

test('interim texts of two items show trimmed, joined, in first-seen order; deltas after a stop change nothing, a completion still counts', async () => {
  const { transcriber, log, send } = setup();
  await transcriber.start();
  expect(log.listening).toEqual([true]);
  send(delta('A', ' 안녕 '), delta('B', '세상'), delta('A', '하세요'));
  expect(log.interims.at(-1)).toBe('안녕 하세요 세상');
  await transcriber.stop();
  expect(log.interims.at(-1)).toBe('');
  send(delta('A', '늦은'));
  expect(log.interims.at(-1)).toBe('');
  send(completed('A', '안녕하세요'));
  expect(log.finals).toEqual(['안녕하세요']);
  expect(log.listening).toEqual([true, false]);
});

test('a service error shows its message, delivers what is final and stops', async () => {
  const { transcriber, log, send } = setup();
  await transcriber.start();
  send(committed('A'), committed('B'), completed('B', '둘'), { kind: 'error', message: '' });
  expect(log.errors).toEqual(['실시간 전사 오류']);
  expect(log.finals).toEqual(['둘']);
  expect(transcriber.isListening).toBe(false);
});

test('a connection lost while listening says so and releases the session; resuming listens again', async () => {
  const { transcriber, log, send } = setup();
  await transcriber.start();
  send({ kind: 'closed' });
  expect(log.errors).toEqual([CONNECTION_LOST]);
  expect(log.stops).toBe(1);
  expect(transcriber.isListening).toBe(false);
  await transcriber.start();
  expect(transcriber.isListening).toBe(true);
});

test('a failing start shows its message and does not listen; a disposed transcriber ignores events and unsubscribes', async () => {
  const failing = setup({ startFails: 'STT API 키가 올바르지 않습니다 (401)' });
  await failing.transcriber.start();
  expect(failing.log.errors).toEqual(['STT API 키가 올바르지 않습니다 (401)']);
  expect(failing.transcriber.isListening).toBe(false);

  const { transcriber, log, send, unsubscribed } = setup();
  await transcriber.start();
  transcriber.dispose();
  send(completed('', '버려짐'));
  expect(log.finals).toEqual([]);
  expect(unsubscribed()).toBe(true);
  expect(log.stops).toBe(1);
});
