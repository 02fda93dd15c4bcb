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
    let answer!: (ok: boolean) => void;
    const sent: Draft[] = [];
    const saver = new Autosaver((d) => {
      sent.push(d);
      return sent.length === 1 ? new Promise<boolean>((resolve) => (answer = resolve)) : Promise.resolve(true);
    }, draft('a'));
    saver.change(draft('ab'));
    void saver.flush();
    saver.change(draft('a'));
    const done = saver.flush();
    answer(true);
    await done;
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([draft('ab'), draft('a')]);
    // The late answer of the older save does not make "ab" the saved text.
    saver.change(draft('ab'));
    await saver.flush();
    expect(sent).toEqual([draft('ab'), draft('a'), draft('ab')]);
  });

  test('an older failure does not bring back its text over a newer save', async () => {
    let failFirst!: (ok: boolean) => void;
    const sent: Draft[] = [];
    const saver = new Autosaver((d) => {
      sent.push(d);
      return sent.length === 1 ? new Promise<boolean>((resolve) => (failFirst = resolve)) : Promise.resolve(true);
    }, draft(''));
    saver.change(draft('one'));
    void saver.flush();
    saver.change(draft('two'));
    await saver.flush();
    failFirst(false);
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
});
