// @vitest-environment jsdom
// The organise preview never offers "적용" for a body that would empty the
// memo, and tells what became of the memo while the model worked.
import { act } from 'react';
import { expect, test, vi } from 'vitest';
import { useReactRoot } from '../../tests/support/reactRoot';
import { MEMO_CHANGED_KEPT } from './organize';
import { OrganizePreview } from './OrganizePreview';

const view = useReactRoot();

test.each([
  ['', null, true],
  [' \n\t', null, true],
  ['## 정리', MEMO_CHANGED_KEPT, false],
])('a body of %j: "적용" disabled %s', async (content, notice, disabled) => {
  const onApply = vi.fn();
  const source = { from: 0, to: 2, text: '원문' };
  await act(async () =>
    view.root.render(<OrganizePreview preview={{ title: '제목', content, source, notice }} onApply={onApply} onClose={vi.fn()} container={document.body} />),
  );
  const apply = [...document.querySelectorAll<HTMLButtonElement>('.organize-preview button')].find((button) => button.textContent === '적용')!;
  expect(apply.disabled).toBe(disabled);
  expect(document.querySelector('.organize-preview-notice')?.textContent ?? null).toBe(notice);
  await act(async () => apply.click());
  expect(onApply).toHaveBeenCalledTimes(disabled ? 0 : 1);
});
