import { describe, expect, test } from 'vitest';
import { BoardRequests } from './boardRequests';

/** A board of `folder` that records what it was asked to make. */
function board(requests: BoardRequests, folder: number, done: string[]) {
  requests.registerCreate((kind) => done.push(`${folder}:${kind}`));
  requests.registerClipboardTodo((text) => done.push(`${folder}:clipboard ${text}`));
}

describe('BoardRequests', () => {
  test('keys pressed before the board came are carried out in their order once it has registered', () => {
    const requests = new BoardRequests();
    const done: string[] = [];
    requests.show(1);
    requests.request(1, { kind: 'memo' });
    requests.request(1, { kind: 'todo', clipboard: '우유 사기' });
    requests.request(1, { kind: 'todo', clipboard: '  ' });
    requests.registerCreate((kind) => done.push(`1:${kind}`));
    expect(done).toEqual([]);   // not ready before both functions are in
    requests.registerClipboardTodo((text) => done.push(`1:clipboard ${text}`));
    expect(done).toEqual(['1:memo', '1:clipboard 우유 사기', '1:todo']);
    requests.request(1, { kind: 'memo' });
    expect(done).toEqual(['1:memo', '1:clipboard 우유 사기', '1:todo', '1:memo']);
  });

  test("a key for a folder left before its board came is dropped, never carried out on another folder's board", () => {
    const requests = new BoardRequests();
    const done: string[] = [];
    requests.show(1);
    requests.request(1, { kind: 'memo' });
    requests.show(2);
    board(requests, 2, done);
    // Read the clipboard while folder 1 was shown; it answered after the switch.
    requests.request(1, { kind: 'todo', clipboard: '' });
    expect(done).toEqual([]);
  });

  test("the board of the folder left does not take the next folder's keys", () => {
    const requests = new BoardRequests();
    const done: string[] = [];
    requests.show(1);
    board(requests, 1, done);
    requests.show(2);
    requests.request(2, { kind: 'memo' });
    // The old board's withdrawal comes after the switch, then the new board's registration.
    requests.registerCreate(null);
    requests.registerClipboardTodo(null);
    expect(done).toEqual([]);
    board(requests, 2, done);
    expect(done).toEqual(['2:memo']);
  });

  test('on home, or with no folder shown, a key makes nothing, also once a board comes', () => {
    const requests = new BoardRequests();
    const done: string[] = [];
    requests.request(null, { kind: 'memo' });
    requests.show(null);
    requests.request(requests.shownFolder(), { kind: 'memo' });
    requests.show(1);
    board(requests, 1, done);
    expect(done).toEqual([]);
  });
});
