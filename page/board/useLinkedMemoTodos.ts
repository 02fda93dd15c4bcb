// A to-do's entries generated from the memos linked to it: the memos' text
// goes to the AI, the preview shows the latest answer only, and the kept
// items are added unchecked at the end of the list. A new request, closing
// the preview and unmounting cancel the request running.
import { useEffect, useRef, useState } from 'react';
import type { TodoList } from '../ai/prompts';
import { dataApi } from '../data/dataApi';
import { errorText } from '../shell/errorToast';

export const NO_LINKED_MEMOS = '연결된 메모가 없습니다 — 연결점을 클릭해 메모를 연결하세요';

/** The linked memos as one text, each under its title as a heading. */
export function linkedMemosText(memos: readonly { title: string; content: string }[]): string {
  return memos.map((memo) => `## ${memo.title || '(제목 없음)'}\n${memo.content}`).join('\n\n');
}

type LinkedMemos = readonly { title: string; content: string }[];

export function useLinkedMemoTodos(onNoMemos: () => void) {
  const [preview, setPreview] = useState<{ result: TodoList | null; error: string | null } | null>(null);
  const request = useRef<AbortController | null>(null);
  useEffect(() => () => request.current?.abort(), []);

  /** `linked` may still be reading the memos' records. */
  const start = async (linked: LinkedMemos | Promise<LinkedMemos>) => {
    request.current?.abort();
    const mine = new AbortController();
    request.current = mine;
    try {
      const memos = await linked;
      if (mine.signal.aborted) return;
      if (memos.length === 0) {
        onNoMemos();
        return;
      }
      setPreview({ result: null, error: null });
      const result = await dataApi.generateTodoChecklist(linkedMemosText(memos), { signal: mine.signal });
      if (!mine.signal.aborted) setPreview({ result, error: null });
    } catch (error) {
      if (!mine.signal.aborted) setPreview({ result: null, error: errorText(error) });
    }
  };
  const close = () => {
    request.current?.abort();
    setPreview(null);
  };
  return { preview, start, close };
}
