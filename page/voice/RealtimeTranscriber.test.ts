// The transcriber over a fake of the "stt-rt" event stream shared by every
// input of the page: finals in commit order, the gap skip, interim texts,
// stops, errors and a lost connection; and two inputs in a row, whose
// sessions overlap while the first one's last words come in.
import { describe, expect, test } from 'vitest';
import { CONNECTION_LOST, RealtimeTranscriber, type SttRtEvent, type TranscriberTransport } from './RealtimeTranscriber';

/** The native side: numbered sessions and one event stream for every subscriber. */
function nativeSide() {
  const handlers = new Set<(event: SttRtEvent) => void>();
  const stops: number[] = [];
  let next = 1;
  /** Start answers wait here while `holdStarts` is set. */
  const heldStarts: (() => void)[] = [];
  const side = {
    stops,
    holdStarts: false,
    failStart: null as string | null,
    transport(): TranscriberTransport {
      return {
        start: () =>
          new Promise<number>((resolve, reject) => {
            const answer = () => (side.failStart ? reject(new Error(side.failStart)) : resolve(next++));
            if (side.holdStarts) heldStarts.push(answer);
            else answer();
          }),
        async stop(session) {
          stops.push(session);
          throw new Error('stop failures are ignored');
        },
        async subscribe(handler) {
          handlers.add(handler);
          return () => handlers.delete(handler);
        },
      };
    },
    send: (...events: SttRtEvent[]) => events.forEach((event) => handlers.forEach((handler) => handler(event))),
    /** Answers the oldest start once it has been asked. */
    async releaseStart() {
      while (heldStarts.length === 0) await new Promise((resolve) => setTimeout(resolve));
      heldStarts.shift()!();
    },
    subscribers: () => handlers.size,
  };
  return side;
}

function input(side: ReturnType<typeof nativeSide>) {
  const log = { finals: [] as string[], interims: [] as string[], listening: [] as boolean[], errors: [] as string[], activity: 0 };
  const transcriber = new RealtimeTranscriber(side.transport(), {
    onFinal: (text) => log.finals.push(text),
    onInterim: (text) => log.interims.push(text),
    onListening: (on) => log.listening.push(on),
    onError: (message) => log.errors.push(message),
    onActivity: () => (log.activity += 1),
  });
  return { transcriber, log };
}

function setup() {
  const side = nativeSide();
  return { side, ...input(side), send: side.send };
}

const committed = (item: string, session = 1): SttRtEvent => ({ kind: 'committed', session, item });
const completed = (item: string, text: string, session = 1): SttRtEvent => ({ kind: 'completed', session, item, text });
const delta = (item: string, text: string, session = 1): SttRtEvent => ({ kind: 'delta', session, item, text });
const closed = (session = 1): SttRtEvent => ({ kind: 'closed', session });
/** One utterance of a session, committed and completed. */
const words = (session: number, item: string, text: string) => [committed(item, session), completed(item, text, session)];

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
    { name: 'events of a session it did not start are not its own', events: [...words(2, 'A', '남의 말'), completed('', '남의 말', 2)], finals: [] },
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
  send(delta('A', ' 안녕 '), delta('B', '세상'), delta('A', '하세요'), delta('C', '남의', 2));
  expect(log.interims.at(-1)).toBe('안녕 하세요 세상');
  await transcriber.stop();
  expect(log.interims.at(-1)).toBe('');
  send(delta('A', '늦은'));
  expect(log.interims.at(-1)).toBe('');
  send(completed('A', '안녕하세요'));
  expect(log.finals).toEqual(['안녕하세요']);
  expect(log.listening).toEqual([true, false]);
});

test('a service error shows its message, delivers what is final and stops its own session', async () => {
  const { side, transcriber, log, send } = setup();
  await transcriber.start();
  send(committed('A'), committed('B'), completed('B', '둘'), { kind: 'error', session: 1, message: '' });
  expect(log.errors).toEqual(['실시간 전사 오류']);
  expect(log.finals).toEqual(['둘']);
  expect(transcriber.isListening).toBe(false);
  expect(side.stops).toEqual([1]);
});

test('a connection lost while listening says so and releases the session; resuming listens again', async () => {
  const { side, transcriber, log, send } = setup();
  await transcriber.start();
  send(closed(2));   // another input's session ending is none of its business
  expect(transcriber.isListening).toBe(true);
  send(closed(1));
  expect(log.errors).toEqual([CONNECTION_LOST]);
  expect(side.stops).toEqual([1]);
  expect(transcriber.isListening).toBe(false);
  await transcriber.start();
  expect(transcriber.isListening).toBe(true);
});

test('a failing start shows its message and does not listen; a disposed transcriber ignores events and unsubscribes', async () => {
  const failing = setup();
  failing.side.failStart = 'STT API 키가 올바르지 않습니다 (401)';
  await failing.transcriber.start();
  expect(failing.log.errors).toEqual(['STT API 키가 올바르지 않습니다 (401)']);
  expect(failing.transcriber.isListening).toBe(false);

  const { side, transcriber, log, send } = setup();
  await transcriber.start();
  transcriber.dispose();
  send(completed('', '버려짐'));
  expect(log.finals).toEqual([]);
  expect(side.subscribers()).toBe(0);
  expect(side.stops).toEqual([1]);
});

test('paused and resumed at once: the first session\'s last words come out first, and its end does not end the second', async () => {
  const { side, transcriber, log, send } = setup();
  await transcriber.start();
  send(committed('A', 1));
  await transcriber.stop();
  await transcriber.start();
  send(...words(2, 'A', '둘째'), completed('A', '첫째', 1));
  expect(log.finals).toEqual(['첫째', '둘째']);
  send({ kind: 'error', session: 1, message: '늦은 오류' }, closed(1));
  expect(log.errors).toEqual(['늦은 오류']);
  expect(transcriber.isListening).toBe(true);
  expect(side.stops).toEqual([1]);
});

test('events that come before the start has its answer are kept for its session', async () => {
  const { side, transcriber, log, send } = setup();
  side.holdStarts = true;
  const starting = transcriber.start();
  send(...words(1, 'A', '먼저 온 말'), { kind: 'error', session: 1, message: '모델 없음' }, ...words(9, 'B', '남의 말'));
  await side.releaseStart();
  await starting;
  expect(log.finals).toEqual(['먼저 온 말']);
  expect(log.errors).toEqual(['모델 없음']);
  expect(transcriber.isListening).toBe(false);
});

test('stopped while its start is on its way: the session is stopped once it is answered, and nothing listens', async () => {
  const { side, transcriber, log } = setup();
  side.holdStarts = true;
  const starting = transcriber.start();
  await transcriber.stop();
  await side.releaseStart();
  await starting;
  expect(transcriber.isListening).toBe(false);
  expect(log.listening).toEqual([]);
  expect(side.stops).toEqual([1]);
});

test('retired, it stops at once and hears its sessions to their end, then nothing more', async () => {
  const { side, transcriber, log, send } = setup();
  await transcriber.start();
  transcriber.retire();
  expect(side.stops).toEqual([1]);
  expect(log.listening).toEqual([true, false]);
  send(...words(1, 'A', '마지막 말'));
  expect(side.subscribers()).toBe(1);
  send(closed(1));
  expect(side.subscribers()).toBe(0);
  send(completed('', '그 뒤의 말', 1));
  expect(log.finals).toEqual(['마지막 말']);

  // With no session, it goes at once; with a start on its way, once that session ends.
  const idle = input(side);
  idle.transcriber.retire();
  expect(side.subscribers()).toBe(0);
  const late = input(side);
  side.holdStarts = true;
  const starting = late.transcriber.start();
  late.transcriber.retire();
  await side.releaseStart();
  await starting;
  expect(side.stops).toEqual([1, 2]);
  expect(side.subscribers()).toBe(1);
  send(closed(2));
  expect(side.subscribers()).toBe(0);
});

test('running until its last session ends: ended resolves after the last words came out, at once when nothing runs', async () => {
  const { side, transcriber, log, send } = setup();
  expect(transcriber.isRunning).toBe(false);
  await transcriber.ended();

  side.holdStarts = true;
  const starting = transcriber.start();
  expect(transcriber.isRunning).toBe(true);
  await side.releaseStart();
  await starting;
  side.holdStarts = false;
  await transcriber.stop();
  await transcriber.start();
  const seen: string[][] = [];
  const ended = transcriber.ended().then(() => seen.push([...log.finals]));
  transcriber.retire();
  send(committed('A', 1), closed(1));
  send(...words(2, 'B', '둘째 끝'));
  await Promise.resolve();
  expect(seen).toEqual([]);
  expect(transcriber.isRunning).toBe(true);
  send(committed('C', 2), completed('C', '마지막', 2), closed(2));
  await ended;
  expect(seen).toEqual([['둘째 끝', '마지막']]);
  expect(transcriber.isRunning).toBe(false);
});

// Two inputs in a row (two dialogs, or two editors): the first one stops and
// goes as the second starts; its session finishes meanwhile.
type Step = 'first stops' | 'second starts' | SttRtEvent[];

describe('two inputs in a row: words go only to the input that heard them', () => {
  test.each<{ name: string; steps: Step[]; first: string[]; second: string[] }>([
    {
      name: 'late words only',
      steps: ['first stops', 'second starts', words(1, 'a', '첫째 뒤'), [closed(1)], words(2, 'b', '둘째 말')],
      first: ['첫째 뒤'],
      second: ['둘째 말'],
    },
    {
      name: 'early and late words',
      steps: [words(1, 'a', '첫째 앞'), 'first stops', 'second starts', words(1, 'b', '첫째 뒤'), words(2, 'c', '둘째 말'), [closed(1)]],
      first: ['첫째 앞', '첫째 뒤'],
      second: ['둘째 말'],
    },
    {
      name: "the second input's words first",
      steps: ['first stops', [committed('a', 1)], 'second starts', words(2, 'b', '둘째 말'), [completed('a', '첫째 뒤', 1), closed(1)]],
      first: ['첫째 뒤'],
      second: ['둘째 말'],
    },
    { name: 'no words', steps: ['first stops', 'second starts', [closed(1)], words(2, 'a', '둘째 말')], first: [], second: ['둘째 말'] },
    {
      name: 'the second input started after the first has closed',
      steps: ['first stops', words(1, 'a', '첫째 뒤'), [closed(1)], 'second starts', words(2, 'b', '둘째 말')],
      first: ['첫째 뒤'],
      second: ['둘째 말'],
    },
  ])('$name', async ({ steps, first, second }) => {
    const side = nativeSide();
    const one = input(side);
    const two = input(side);
    await one.transcriber.start();
    for (const step of steps) {
      if (step === 'first stops') one.transcriber.retire();
      else if (step === 'second starts') await two.transcriber.start();
      else side.send(...step);
    }
    expect(one.log.finals).toEqual(first);
    expect(two.log.finals).toEqual(second);
    // Neither ends the other's session, and the second still listens.
    expect(side.stops).toEqual([1]);
    expect(two.transcriber.isListening).toBe(true);
    expect(two.log.errors).toEqual([]);
  });
});
