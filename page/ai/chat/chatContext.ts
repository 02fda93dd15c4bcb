// The material a chat turn puts into the answer's system prompt: what the
// search found, and the references attached to the conversation, each within
// its character budget.
import { dataApi, getFolderDigest, type FolderDigest } from '../../data/dataApi';
import { buildFolderPath, type FolderNode } from '../../text/plainText';
import { dateFilterLabel, type DateFilter } from '../dateFilter';
import type { CombinedSearchResult } from '../itemSearch';
import { multiSnippet } from '../searchText';
import { ATTACHMENTS_PREFACE } from './chatPrompts';
import type { ChatAttachment } from './chatTypes';

export const ATTACH_BUDGET_CHARS = 24000;
export const ATTACH_ITEM_CHARS = 6000;
export const ATTACH_FOLDER_CHARS = 8000;
export const ATTACH_FOLDER_ITEMS = 60;
const FOLDER_ITEM_TEXT_CHARS = 300;
const RELATED_CHARS = 150;
const CUT_NOTE = '…(분량 제한으로 이하 생략)';

export type LoadedReference =
  | { type: 'item'; title: string; kind: 'todo' | 'memo'; completed: boolean; folderPath: string; content: string; missing?: false }
  | { type: 'folder'; title: string; items: FolderDigest['items']; totalCount: number; missing?: false }
  | { type: 'item' | 'folder'; title: string; kind?: 'todo' | 'memo'; missing: true };

const kindLabel = (kind: string) => (kind === 'todo' ? '할일' : '메모');
const stamp = (value: string | null | undefined) => (value ? value.slice(0, 16).replace('T', ' ') : '');

/** The search result as prompt lines: an instruction, the folders, the items with excerpts, the linked cards. */
export async function searchResultsContext(result: CombinedSearchResult, filter: DateFilter | null): Promise<string> {
  const term = result.query || '지정한 기간';
  if (result.items.length === 0 && result.folders.length === 0) {
    return filter
      ? `해석된 기간(${dateFilterLabel(filter)}) 안에서 '${term}'를 검색했지만 결과가 없었다. 절대 항목을 지어내지 말고, 이 기간에는 해당 메모가 없다고 기간을 언급하며 알려라. 필요하면 기간을 넓히거나 다른 검색어를 제안하라.`
      : `사용자의 데이터에서 '${term}'를 검색했지만 관련 항목을 찾지 못했다. 절대 항목을 지어내지 말고, 찾지 못했다고 명확히 알린 뒤 필요하면 다른 검색어를 제안하라.`;
  }
  let head =
    `아래는 사용자의 메모와 할 일에서 '${term}'로 실제로 찾은 항목의 전체 목록이다. 이것이 검색 결과이므로 찾지 못했다고 말하지 마라. ` +
    '본문에서만 검색어를 언급하는 항목도 관련 항목이다. 각 항목에는 검색어가 나오는 발췌가 붙어 있으니, 항목마다 관련 부분을 한두 문장으로 인용하거나 요약해 답하라. ' +
    '앞선 대화에서 결과가 없었던 것은 과거의 검색이다. 목록에 있는 것만 언급하고 항목·프로젝트·문서·담당자·날짜를 지어내지 마라. 결과 카드는 채팅에 표시되므로 목록을 그대로 반복할 필요는 없다.';
  if (filter) {
    head += ` 이 항목들은 이미 해석된 기간(${dateFilterLabel(filter)}) 조건을 만족하며 작성·수정 시각이 함께 주어지므로, 기간을 확인할 수 없다고 말하지 마라.`;
  }
  const lines = [head, ...result.folders.map((folder) => `[폴더] ${folder.name}`)];
  const terms = [result.query, ...result.keywords].filter((entry) => entry.trim() !== '');
  for (const item of result.items) {
    const full = await dataApi.getProjectItem(item.id).catch(() => null);
    const times = [
      full?.created_at ? `작성 ${stamp(full.created_at)}` : '',
      full?.updated_at ? `수정 ${stamp(full.updated_at)}` : '',
    ].filter(Boolean);
    const meta = `폴더: ${item.project_name}${times.length > 0 ? `, ${times.join(', ')}` : ''}`;
    lines.push(`[${kindLabel(item.kind)}] ${item.title} (${meta}): ${multiSnippet(full?.content ?? item.snippet, terms, 120, 3)}`);
  }
  if (result.related.length > 0) {
    lines.push('다음은 위 검색 결과와 연결선으로 이어진 카드들이다 (선행=앞 단계/참고 자료, 후속=다음 단계). 답변에 관련 맥락으로 활용하라:');
    for (const card of result.related) {
      const content = await dataApi.getProjectItem(card.id).then((full) => full.content, () => card.snippet);
      lines.push(
        `[연결·${card.relation ?? ''}] [${kindLabel(card.kind)}] ${card.title} — '${card.related_to_title ?? ''}'와 연결 (폴더: ${card.project_name}): ${content.slice(0, RELATED_CHARS)}`,
      );
    }
  }
  return lines.join('\n');
}

/** The references read afresh, and the conversation's list with titles updated and missing ones marked. */
export async function loadChatAttachments(
  attachments: readonly ChatAttachment[],
): Promise<{ sources: LoadedReference[]; refreshed: ChatAttachment[] }> {
  const folders = new Map<number, FolderNode>();
  try {
    for (const project of (await dataApi.getProjects()).projects) folders.set(project.id, { name: project.name, parent_id: project.parent_id });
  } catch {
    // Without the folder list, items go without their folder path.
  }
  const sources: LoadedReference[] = [];
  const refreshed: ChatAttachment[] = [];
  for (const entry of attachments) {
    if (entry.type === 'item') {
      try {
        const item = await dataApi.getProjectItem(entry.id);
        const kind = item.kind === 'todo' ? 'todo' : 'memo';
        sources.push({
          type: 'item',
          title: item.title,
          kind,
          completed: item.completed,
          folderPath: folders.size > 0 ? buildFolderPath(folders, item.project_id) : '',
          content: item.content,
        });
        refreshed.push({ type: 'item', id: entry.id, title: item.title, kind });
      } catch {
        sources.push({ type: 'item', title: entry.title, kind: entry.kind, missing: true });
        refreshed.push({ ...entry, missing: true });
      }
      continue;
    }
    const digest = await getFolderDigest(entry.id).catch(() => null);
    if (!digest) {
      sources.push({ type: 'folder', title: entry.title, missing: true });
      refreshed.push({ ...entry, missing: true });
      continue;
    }
    const title = folders.get(entry.id)?.name ?? entry.title;
    sources.push({ type: 'folder', title, items: digest.items, totalCount: digest.total });
    refreshed.push({ type: 'folder', id: entry.id, title });
  }
  return { sources, refreshed };
}

function folderBlock(name: string, source: Extract<LoadedReference, { type: 'folder'; missing?: false }>, remaining: number): string {
  const limit = Math.min(ATTACH_FOLDER_CHARS, remaining);
  const shownItems = source.items.slice(0, ATTACH_FOLDER_ITEMS);
  const lines: string[] = [];
  let used = 0;
  for (const item of shownItems) {
    const text = item.content.replace(/\s+/g, ' ').trim().slice(0, FOLDER_ITEM_TEXT_CHARS);
    const label = item.kind === 'todo' ? `할일${item.completed ? '(완료)' : ''}` : '메모';
    const line = `- [${label}] ${item.title}${item.project_path ? ` (${item.project_path})` : ''}${text ? `: ${text}` : ''}`;
    if (used + line.length + 1 > limit) {
      lines.push(CUT_NOTE);
      break;
    }
    used += line.length + 1;
    lines.push(line);
  }
  const header =
    source.totalCount > shownItems.length
      ? `### [폴더] ${name} — 하위 폴더 포함 ${source.totalCount}개 중 최근 수정된 ${shownItems.length}개 수록`
      : `### [폴더] ${name} — 하위 폴더 포함 ${source.totalCount}개`;
  return lines.length > 0 ? `${header}\n${lines.join('\n')}` : `${header}\n(비어 있음)`;
}

/** The references as one prompt block within 24000 characters; empty for none. */
export function attachmentsContext(sources: readonly LoadedReference[]): string {
  if (sources.length === 0) return '';
  let remaining = ATTACH_BUDGET_CHARS;
  const blocks: string[] = [];
  for (const source of sources) {
    const name = source.title || '(제목 없음)';
    if (source.missing) {
      blocks.push(`### [삭제된 항목] ${name} — 이 항목은 삭제되어 내용을 읽을 수 없다. 삭제된 사실만 알 수 있으며 내용을 추측하지 마라.`);
      continue;
    }
    const label = source.type === 'folder' ? '폴더' : `${kindLabel(source.kind)}${source.kind === 'todo' && source.completed ? '(완료)' : ''}`;
    if (remaining <= 0) {
      blocks.push(`### [${label}] ${name} — (분량 제한으로 내용 생략)`);
      continue;
    }
    let block: string;
    if (source.type === 'folder') {
      block = folderBlock(name, source, remaining);
    } else {
      const header = `### [${label}] ${name}${source.folderPath ? ` (폴더: ${source.folderPath})` : ''}`;
      const content = source.content.trim();
      const limit = Math.min(ATTACH_ITEM_CHARS, remaining);
      const body = content.length > limit ? `${content.slice(0, limit)}\n${CUT_NOTE}` : content;
      block = body ? `${header}\n${body}` : `${header}\n(내용 없음)`;
    }
    remaining -= block.length;
    blocks.push(block);
  }
  return `${ATTACHMENTS_PREFACE}\n\n${blocks.join('\n\n')}`;
}
