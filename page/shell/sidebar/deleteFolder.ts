// Deleting a folder: ask, count what goes with it, ask again when cards would
// be lost, and only then delete. Nothing is deleted before a yes.
import { dataApi } from '../../data/dataApi';
import { askConfirm } from '../confirm';

export function folderDeleteQuestion(name: string, hasSubfolders: boolean): string {
  return hasSubfolders
    ? `⚠️ '${name}' 폴더를 삭제하면 모든 하위 폴더와 그 안의 메모·할 일이 전부 함께 삭제됩니다. 삭제된 데이터는 절대 복구할 수 없습니다. 정말 삭제할까요?`
    : `⚠️ '${name}' 폴더를 삭제하면 폴더 안의 모든 메모·할 일이 전부 함께 삭제됩니다. 삭제된 데이터는 절대 복구할 수 없습니다. 정말 삭제할까요?`;
}

/** The second question, or null when there are no cards to lose. */
export function itemLossQuestion(todos: number, memos: number): string | null {
  const parts = [todos > 0 ? `할 일 ${todos}건` : null, memos > 0 ? `메모 ${memos}건` : null].filter(Boolean);
  return parts.length === 0 ? null : `⚠️ 폴더 안의 ${parts.join(', ')}이 전부 삭제됩니다. 정말 삭제할까요?`;
}

/**
 * Asks and deletes the folder with everything below it. Answers whether it
 * deleted; rejects with the data API's failure of the count or the deletion.
 */
export async function confirmAndDeleteFolder(folder: { id: number; name: string }, hasSubfolders: boolean): Promise<boolean> {
  const first = askConfirm(folderDeleteQuestion(folder.name, hasSubfolders), 'delete', { keepOnConfirm: true });
  if (!(await first)) return false;
  try {
    const counts = await dataApi.countProjectItemsDeep(folder.id);
    const second = itemLossQuestion(counts.todo_count, counts.memo_count);
    if (second !== null && !(await askConfirm(second, 'delete'))) return false;
  } finally {
    first.close();
  }
  await dataApi.deleteProject(folder.id);
  return true;
}
