// A to-do's entries generated from the memos linked to it: the memos' text
// goes to the AI, the preview shows the latest answer only, and the kept
// items are added unchecked at the end of the list.
import { useRef, useState } from 'react';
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
  const request = useRef(0);

  /** `linked` may still be reading the memos' records. */
  const start = async (linked: LinkedMemos | Promise<LinkedMemos>) => {
    const mine = ++request.current;
    try {
      const memos = await linked;
      if (memos.length === 0) {
        onNoMemos();
        return;
      }
      if (request.current !== mine) return;
      setPreview({ result: null, error: null });
      const result = await dataApi.generateTodoChecklist(linkedMemosText(memos));
      if (request.current === mine) setPreview({ result, error: null });
    } catch (error) {
      if (request.current === mine) setPreview({ result: null, error: errorText(error) });
    }
  };
  const close = () => {
    request.current += 1;
    setPreview(null);
  };
  return { preview, start, close };
}
