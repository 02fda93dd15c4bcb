// @vitest-environment jsdom
// The organise preview never offers "적용" for a body that would empty the
// memo or for a memo whose organised text changed meanwhile, and tells what
// became of the memo while the model worked.
import { act } from 'react';
import { expect, test, vi } from 'vitest';
import { useReactRoot } from '../../tests/support/reactRoot';
import { MEMO_CHANGE_NOTICES, type MemoChange } from './organize';
import { OrganizePreview } from './OrganizePreview';

const view = useReactRoot();

test.each<[string, MemoChange, boolean]>([
  ['', 'none', true],
  [' \n\t', 'none', true],
  ['## 정리', 'none', false],
  ['## 정리', 'added', false],
  ['## 정리', 'changed', true],
])('a body of %j, the memo changed %j: "적용" disabled %s', async (content, change, disabled) => {
  const onApply = vi.fn();
  const source = { from: 0, to: 2, text: '원문' };
  await act(async () =>
    view.root.render(<OrganizePreview preview={{ title: '제목', content, source, change }} onApply={onApply} onClose={vi.fn()} container={document.body} />),
  );
  const apply = [...document.querySelectorAll<HTMLButtonElement>('.organize-preview button')].find((button) => button.textContent === '적용')!;
  expect(apply.disabled).toBe(disabled);
  expect(document.querySelector('.organize-preview-notice')?.textContent ?? null).toBe(change === 'none' ? null : MEMO_CHANGE_NOTICES[change]);
  await act(async () => apply.click());
  expect(onApply).toHaveBeenCalledTimes(disabled ? 0 : 1);
});
