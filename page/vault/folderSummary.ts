// AI summaries of folders, kept in the vault as ".corviknote/summaries/<uid>.json".
// A summary is remade a few seconds after the folder's items change, only when
// the digest of its items differs from the one the stored file was made from,
// so an unchanged folder costs no model call. The database keeps no copy.
import { chatComplete } from '../ai/chatClient';
import { isAiConfigured } from '../ai/endpoints';
import { getDb } from '../data/db';
import { isNativeShell } from '../platform/ipc';
import { vaultDelete, vaultRead, vaultWrite } from './commands';
import { debouncedById, enqueueSerial } from './export';
import { writeThrough } from './writeThrough';
import { parseSummaryFile, summaryFileText } from './jsonRecords';
import { summaryPath } from './names';
import { toIsoWithOffset } from './times';
import { sha256Hex } from './vaultIndex';

export const FOLDER_SUMMARY_PROMPT =
  '너는 메모 앱의 폴더 요약 도우미다. 한 폴더에 담긴 메모와 할 일 전체를 읽고 이 폴더가 무엇에 관한 것인지 한국어 3~5문장으로 요약해라. 주요 주제·진행 상황·미완료 할 일 중심으로 쓰고, 요약 외 다른 말은 붙이지 마라.';

export const SUMMARY_DEBOUNCE_MS = 5000;
const SUMMARY_ITEMS = 60;
const ITEM_TEXT_CHARS = 300;
const DIGEST_CHARS = 8000;

export interface SummaryInputItem {
  kind: string;
  title: string;
  content: string;
  completed: boolean;
}

const refreshSoon = debouncedById(SUMMARY_DEBOUNCE_MS, (folderId) => {
  enqueueSerial(() => refreshFolderSummary(folderId)).catch(() => undefined);
});

/** Refreshes the folder's summary 5 s after its last change; returns at once. Does nothing outside the native shell. */
export function scheduleFolderSummary(folderId: number): void {
  if (isNativeShell) refreshSoon(folderId);
}

/** One line per item (at most 60), whitespace collapsed, 300 characters of text each, 8000 in all. */
export function folderSummaryInput(items: readonly SummaryInputItem[]): string {
  return items
    .slice(0, SUMMARY_ITEMS)
    .map((item) => {
      const label = item.kind === 'todo' ? `할일${item.completed ? '(완료)' : ''}` : '메모';
      const text = item.content.replace(/\s+/g, ' ').trim().slice(0, ITEM_TEXT_CHARS);
      return `- [${label}] ${item.title || '(제목 없음)'}${text ? `: ${text}` : ''}`;
    })
    .join('\n')
    .slice(0, DIGEST_CHARS);
}

/** Remakes the summary file when the folder's digest changed; removes it when the folder holds no items. */
export async function refreshFolderSummary(folderId: number): Promise<void> {
  if (!(await isAiConfigured())) return;
  const db = await getDb();
  const [folder] = await db.select<{ uid: string | null; name: string | null }[]>(
    'SELECT uid, name FROM projects WHERE id = ?',
    [folderId],
  );
  if (!folder?.uid) return;
  const rows = await db.select<{ kind: string; title: string | null; content: string | null; completed: unknown }[]>(
    'SELECT kind, title, content, completed FROM project_items WHERE project_id = ? ORDER BY updated_at DESC, id DESC LIMIT ?',
    [folderId, SUMMARY_ITEMS],
  );
  const path = summaryPath(folder.uid);
  if (rows.length === 0) {
    await writeThrough(() => vaultDelete(path), `summary:${path}`);
    return;
  }
  const digest = folderSummaryInput(
    rows.map((row) => ({ kind: row.kind, title: row.title ?? '', content: row.content ?? '', completed: Boolean(row.completed) })),
  );
  const hash = await sha256Hex(digest);
  const stored = await vaultRead(path).catch(() => null);
  if (stored && parseSummaryFile(stored)?.content_hash === hash) return;

  const name = folder.name ?? '';
  const reply = await chatComplete(
    [
      { role: 'system', content: FOLDER_SUMMARY_PROMPT },
      { role: 'user', content: `폴더 '${name}'의 내용:\n\n${digest}` },
    ],
    { temperature: 0.3, maxTokens: 500 },
  );
  const summary = reply.trim();
  if (!summary) return;
  const text = summaryFileText({ v: 1, project: folder.uid, name, updated: toIsoWithOffset(Date.now()), content_hash: hash, summary });
  await writeThrough(() => vaultWrite(path, text), `summary:${path}`);
}

/** Deletes the summary files of deleted folders; failures are ignored. */
export async function deleteFolderSummaries(folderUids: readonly string[]): Promise<void> {
  for (const uid of folderUids) {
    if (uid) await vaultDelete(summaryPath(uid)).catch(() => undefined);
  }
}
