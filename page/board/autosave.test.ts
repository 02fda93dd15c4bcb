import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { Autosaver, type Draft } from './autosave';

const draft = (content: string, title = ''): Draft => ({ title, content });

/** A save whose answers the test decides, in order. */
function scriptedSave(...answers: boolean[]) {
  const sent: Draft[] = [];
  const save = vi.fn(async (d: Draft) => {
    sent.push(d);
    return answers.shift() ?? true;
  });
  return { save, sent };
}

/** A saver whose first save waits until the test answers it; later saves succeed at once. */
function firstSaveHeld(initial: Draft) {
  const sent: Draft[] = [];
  let answerFirst!: (ok: boolean) => void;
  const saver = new Autosaver((d) => {
    sent.push(d);
    return sent.length === 1 ? new Promise<boolean>((resolve) => (answerFirst = resolve)) : Promise.resolve(true);
  }, initial);
  return { saver, sent, answerFirst: (ok: boolean) => answerFirst(ok) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('Autosaver', () => {
  test('typing continuously saves nothing until 800 ms after the last change', async () => {
    const { save, sent } = scriptedSave();
    const saver = new Autosaver(save, draft(''));
    for (const text of ['a', 'ab', 'abc']) {
      saver.change(draft(text));
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(300);
    expect(sent).toEqual([draft('abc')]);
  });

  test('a flush saves at once, and a draft equal to the saved one is not sent', async () => {
    const { save, sent } = scriptedSave();
    const saver = new Autosaver(save, draft('same', 'T'));
    saver.change(draft('same', 'T'));
    await saver.flush();
    expect(sent).toEqual([]);
    saver.change(draft('new', 'T'));
    await saver.flush();
    expect(sent).toEqual([draft('new', 'T')]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toHaveLength(1);
  });

  test('a failed save stays dirty: the next flush sends it again', async () => {
    const { save, sent } = scriptedSave(false, true);
    const saver = new Autosaver(save, draft(''));
    saver.change(draft('memo'));
    await vi.advanceTimersByTimeAsync(800);
    expect(sent).toEqual([draft('memo')]);
    // No retry by itself: only the next change or the close sends it.
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent).toHaveLength(1);
    await saver.flush();
    expect(sent).toEqual([draft('memo'), draft('memo')]);
    await saver.flush();
    expect(sent).toHaveLength(2);
  });

  test('after a failed save, changing back to the old text is still saved', async () => {
    const { save, sent } = scriptedSave(false, true);
    const saver = new Autosaver(save, draft('old'));
    saver.change(draft('new'));
    await saver.flush();
    saver.change(draft('old'));
    await saver.flush();
    // The database still holds "old": nothing needs sending.
    expect(sent).toEqual([draft('new')]);
    saver.change(draft('newer'));
    await saver.flush();
    expect(sent).toEqual([draft('new'), draft('newer')]);
  });

  test('a rejected save counts as failed', async () => {
    const sent: Draft[] = [];
    const saver = new Autosaver(async (d) => {
      sent.push(d);
      if (sent.length === 1) throw new Error('disk full');
      return true;
    }, draft(''));
    saver.change(draft('x'));
    await saver.flush();
    await saver.flush();
    expect(sent).toEqual([draft('x'), draft('x')]);
  });

  test('while a save is in flight, going back to the saved text is sent too', async () => {
    const { saver, sent, answerFirst } = firstSaveHeld(draft('a'));
    saver.change(draft('ab'));
    void saver.flush();
    saver.change(draft('a'));
    const done = saver.flush();
    answerFirst(true);
    await done;
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([draft('ab'), draft('a')]);
    // The late answer of the older save does not make "ab" the saved text.
    saver.change(draft('ab'));
    await saver.flush();
    expect(sent).toEqual([draft('ab'), draft('a'), draft('ab')]);
  });

  test('an older failure does not bring back its text over a newer save', async () => {
    const { saver, sent, answerFirst } = firstSaveHeld(draft(''));
    saver.change(draft('one'));
    void saver.flush();
    saver.change(draft('two'));
    await saver.flush();
    answerFirst(false);
    await vi.advanceTimersByTimeAsync(0);
    await saver.flush();
    expect(sent).toEqual([draft('one'), draft('two')]);
  });

  test('drop forgets the pending draft', async () => {
    const { save, sent } = scriptedSave();
    const saver = new Autosaver(save, draft(''));
    saver.change(draft('gone'));
    saver.drop();
    await vi.advanceTimersByTimeAsync(1000);
    await saver.flush();
    expect(sent).toEqual([]);
  });

  test('dirty while a change waits, is on its way or was refused; clean once stored or back to the saved text', async () => {
    let answer!: (ok: boolean) => void;
    const saver = new Autosaver(() => new Promise<boolean>((resolve) => (answer = resolve)), draft('a'));
    expect(saver.dirty).toBe(false);
    saver.change(draft('a'));
    expect(saver.dirty).toBe(false);
    saver.change(draft('ab'));
    expect(saver.dirty).toBe(true);
    const sent = saver.flush();
    expect(saver.dirty).toBe(true);
    answer(false);
    await sent;
    expect(saver.dirty).toBe(true);
    const again = saver.flush();
    answer(true);
    await again;
    expect(saver.dirty).toBe(false);
  });

  test('takeStored: a text from elsewhere becomes the saved one; its own saved or sending text does not', async () => {
    const { saver, sent, answerFirst } = firstSaveHeld(draft('a'));
    expect(saver.takeStored(draft('a'))).toBe(false);
    saver.change(draft('mine'));
    const first = saver.flush();
    // Read while its own save is on the way: the database may already hold it.
    expect(saver.takeStored(draft('mine'))).toBe(false);
    expect(saver.takeStored(draft('outside'))).toBe(true);
    answerFirst(true);
    await first;
    // The older answer does not make "mine" the saved text again: typing it back is sent.
    saver.change(draft('mine'));
    await saver.flush();
    expect(sent).toEqual([draft('mine'), draft('mine')]);
    expect(saver.takeStored(draft('outside 2'))).toBe(true);
    saver.change(draft('outside 2'));
    await saver.flush();
    expect(sent).toHaveLength(2);
  });
});
