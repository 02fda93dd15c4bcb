// Deleting a folder from the sidebar against a real SQLite: nothing goes
// before the answers, and the second question appears only with cards to lose.
import { describe, expect, test, vi } from 'vitest';
import { folder, item } from '../../../tests/support/dataFixtures';
import { useSqlFacility } from '../../../tests/support/sqlFacility';
import { answerTopConfirm } from '../confirm';
import { confirmAndDeleteFolder, folderDeleteQuestion, itemLossQuestion } from './deleteFolder';

vi.mock('../../vault/export', async (original) => (await import('../../../tests/support/vaultSpies')).spyExports(await original()));
vi.mock('../../vault/folderSummary', async () => (await import('../../../tests/support/vaultSpies')).spySummaries());

const { shell, sql } = useSqlFacility();
const names = () => (sql.database().prepare('SELECT name FROM projects ORDER BY id').all() as { name: string }[]).map((row) => row.name);

// The dialogs as a user meets them: each question, in turn, gets an answer.
const asked: string[] = [];
vi.mock('../confirm', async (original) => {
  const real = await original<typeof import('../confirm')>();
  return {
    ...real,
    askConfirm: (...args: Parameters<typeof real.askConfirm>) => {
      asked.push(args[0]);
      return real.askConfirm(...args);
    },
  };
});

/** Starts the deletion and answers each question as it comes. */
async function deleteAnswering(target: { id: number; name: string }, hasSubfolders: boolean, answers: boolean[]) {
  asked.length = 0;
  const done = confirmAndDeleteFolder(target, hasSubfolders);
  for (const [index, yes] of answers.entries()) {
    await vi.waitFor(() => expect(asked).toHaveLength(index + 1));
    answerTopConfirm(yes);
  }
  return done;
}

describe('confirmAndDeleteFolder', () => {
  test('no at the first question deletes nothing', async () => {
    const id = await folder('보관');
    await expect(deleteAnswering({ id, name: '보관' }, false, [false])).resolves.toBe(false);
    expect(asked).toEqual([folderDeleteQuestion('보관', false)]);
    expect(names()).toEqual(['보관']);
  });

  test('an empty folder tree goes after one yes', async () => {
    const top = await folder('상위');
    await folder('하위', { parent_id: top });
    await expect(deleteAnswering({ id: top, name: '상위' }, true, [true])).resolves.toBe(true);
    expect(asked).toEqual([
      "⚠️ '상위' 폴더를 삭제하면 모든 하위 폴더와 그 안의 메모·할 일이 전부 함께 삭제됩니다. 삭제된 데이터는 절대 복구할 수 없습니다. 정말 삭제할까요?",
    ]);
    expect(names()).toEqual([]);
  });

  test('cards below ask a second time; no there deletes nothing, yes deletes all', async () => {
    const top = await folder('상위');
    const child = await folder('하위', { parent_id: top });
    for (let n = 0; n < 3; n++) await item(child, { kind: 'todo' });

    await expect(deleteAnswering({ id: top, name: '상위' }, true, [true, false])).resolves.toBe(false);
    expect(asked[1]).toBe('⚠️ 폴더 안의 할 일 3건이 전부 삭제됩니다. 정말 삭제할까요?');
    expect(names()).toEqual(['상위', '하위']);

    await expect(deleteAnswering({ id: top, name: '상위' }, true, [true, true])).resolves.toBe(true);
    expect(names()).toEqual([]);
  });

  test('a failed count closes the question and rejects with the message', async () => {
    const id = await folder('폴더');
    const select = shell.handle('plugin:sql|select', () => {
      throw new Error('database is locked');
    })!;
    try {
      await expect(deleteAnswering({ id, name: '폴더' }, false, [true])).rejects.toBe('database is locked');
    } finally {
      shell.handle('plugin:sql|select', select);
    }
    expect(names()).toEqual(['폴더']);
  });
});

describe('itemLossQuestion', () => {
  test.each([
    [3, 0, '⚠️ 폴더 안의 할 일 3건이 전부 삭제됩니다. 정말 삭제할까요?'],
    [0, 2, '⚠️ 폴더 안의 메모 2건이 전부 삭제됩니다. 정말 삭제할까요?'],
    [1, 4, '⚠️ 폴더 안의 할 일 1건, 메모 4건이 전부 삭제됩니다. 정말 삭제할까요?'],
    [0, 0, null],
  ])('%i to-dos and %i memos', (todos, memos, expected) => {
    expect(itemLossQuestion(todos, memos)).toBe(expected);
  });
});
