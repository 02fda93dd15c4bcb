// Folder summaries over a real SQLite, a real vault folder and the fake chat
// server: the digest, the hash test that spares unchanged folders, the
// deletion with the last item, and the debounce inside the native shell.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { useChatFixture } from '../../tests/support/chatFixture';
import { folder, item } from '../../tests/support/dataFixtures';
import { useFsVault } from '../../tests/support/fsVault';
import { deleteProjectItem, updateProjectItem, updateProjectItemPositions } from '../data/items';
import { deleteProject } from '../data/projects';
import { parseSummaryFile } from './jsonRecords';
import { FOLDER_SUMMARY_PROMPT, folderSummaryInput, refreshFolderSummary, scheduleFolderSummary } from './folderSummary';
import { summaryPath } from './names';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);
const native = vi.hoisted(() => ({ shell: false }));
vi.mock('../platform/ipc', async (original) => ({
  ...(await original<typeof import('../platform/ipc')>()),
  get isNativeShell() {
    return native.shell;
  },
}));

const ai = useChatFixture();
const vault = useFsVault(ai.shell);
afterEach(() => {
  native.shell = false;
  vi.useRealTimers();
});

const uidOf = (id: number) => (ai.sql.database().prepare('SELECT uid FROM projects WHERE id = ?').get(id) as { uid: string }).uid;
const stored = (id: number) => {
  const text = vault().text(summaryPath(uidOf(id)));
  return text === undefined || text === null ? null : parseSummaryFile(text);
};

describe('folderSummaryInput', () => {
  test.each([
    ['an open to-do without title, content collapsed', [{ kind: 'todo', title: '', content: 'a\n\n  b', completed: false }], '- [할일] (제목 없음): a b'],
    ['a done to-do and an empty memo', [
      { kind: 'todo', title: '점검', content: '', completed: true },
      { kind: 'memo', title: '회의', content: '  ', completed: false },
    ], '- [할일(완료)] 점검\n- [메모] 회의'],
    ['text cut to 300 characters', [{ kind: 'memo', title: 't', content: 'x'.repeat(400), completed: false }], `- [메모] t: ${'x'.repeat(300)}`],
  ])('%s', (_name, items, expected) => {
    expect(folderSummaryInput(items)).toBe(expected);
  });

  test('at most 60 items and 8000 characters in all', () => {
    const items = Array.from({ length: 70 }, (_, i) => ({ kind: 'memo', title: `t${i}`, content: 'y'.repeat(300), completed: false }));
    const text = folderSummaryInput(items);
    expect(text.length).toBe(8000);
    expect(folderSummaryInput(items.slice(0, 3).map((entry) => ({ ...entry, content: '' }))).split('\n')).toHaveLength(3);
    expect(folderSummaryInput(items.map((entry) => ({ ...entry, content: '' }))).split('\n')).toHaveLength(60);
  });
});

describe('refreshFolderSummary', () => {
  test('writes the summary once; an unchanged digest makes no second call; a change does', async () => {
    await ai.configure();
    const f = await folder('회의록');
    const memo = await item(f, { title: '주간 회의', content: '예산 검토' });
    ai.chat().script('folderSummary', { content: '  주간 회의 요약.  ' }, { content: '두 번째 요약.' });

    await refreshFolderSummary(f);
    const [request] = ai.chat().requestsOf('folderSummary');
    expect(request.system).toBe(FOLDER_SUMMARY_PROMPT);
    expect(request.user).toBe("폴더 '회의록'의 내용:\n\n- [메모] 주간 회의: 예산 검토");
    expect(request.body).toMatchObject({ max_tokens: 500, temperature: 0.3 });
    expect(stored(f)).toMatchObject({ v: 1, project: uidOf(f), name: '회의록', summary: '주간 회의 요약.' });

    await updateProjectItemPositions(f, [{ item_id: memo, pos_x: 400, pos_y: 300 }]);
    await refreshFolderSummary(f);
    expect(ai.chat().requestsOf('folderSummary')).toHaveLength(1);

    await updateProjectItem(memo, { content: '예산 확정' });
    await refreshFolderSummary(f);
    expect(stored(f)?.summary).toBe('두 번째 요약.');
  });

  test('nothing without AI, a blank reply writes nothing, a failed call keeps the old file', async () => {
    const f = await folder('업무');
    await item(f, { title: 'a' });
    await refreshFolderSummary(f);
    expect(ai.chat().requests).toHaveLength(0);

    await ai.configure();
    ai.chat().script('folderSummary', { content: '   ' }, { content: '요약.' }, { status: 500 });
    await refreshFolderSummary(f);
    expect(stored(f)).toBeNull();
    await refreshFolderSummary(f);
    expect(stored(f)?.summary).toBe('요약.');
    await item(f, { title: 'b' });
    await expect(refreshFolderSummary(f)).rejects.toThrow();
    expect(stored(f)?.summary).toBe('요약.');
  });

  test('a corrupt stored file is overwritten; the last item gone deletes the file; a deleted folder takes its file along', async () => {
    await ai.configure();
    const f = await folder('업무');
    const only = await item(f, { title: 'a' });
    vault().edit(summaryPath(uidOf(f)), 'not json');
    ai.chat().script('folderSummary', { content: '요약.' });
    await refreshFolderSummary(f);
    expect(stored(f)?.summary).toBe('요약.');

    await deleteProjectItem(only);
    await refreshFolderSummary(f);
    expect(vault().text(summaryPath(uidOf(f)))).toBeFalsy();

    const g = await folder('보관');
    await item(g, { title: 'c' });
    ai.chat().script('folderSummary', { content: '보관 요약.' });
    await refreshFolderSummary(g);
    const path = summaryPath(uidOf(g));
    expect(vault().text(path)).toBeTruthy();
    await deleteProject(g);
    expect(vault().text(path)).toBeFalsy();
  });
});

describe('scheduleFolderSummary', () => {
  test('outside the native shell nothing is scheduled; inside, changes within 5 s lead to one refresh', async () => {
    await ai.configure();
    const f = await folder('업무');
    await item(f, { title: 'a' });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    scheduleFolderSummary(f);
    expect(vi.getTimerCount()).toBe(0);

    native.shell = true;
    ai.chat().script('folderSummary', { content: '요약.' });
    scheduleFolderSummary(f);
    vi.advanceTimersByTime(4000);
    scheduleFolderSummary(f);
    vi.advanceTimersByTime(4999);
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(1);
    vi.useRealTimers();
    await vi.waitFor(() => expect(stored(f)?.summary).toBe('요약.'));
    expect(ai.chat().requestsOf('folderSummary')).toHaveLength(1);
  });
});
