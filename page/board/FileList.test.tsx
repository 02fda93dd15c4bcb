// @vitest-environment jsdom
// The list mode's file list draws only the rows in sight of its body, each
// where it belongs in the whole list, and follows the body's scrolling.
import { act } from 'react';
import { expect, test, vi } from 'vitest';
import { makeItem } from '../../tests/support/itemRecord';
import { useReactRoot } from '../../tests/support/reactRoot';
import { FILE_ROW_H, FileList } from './FileList';
import { listLayout } from './listLayout';

const view = useReactRoot();

const items = Array.from({ length: 1000 }, (_, i) => makeItem({ id: i + 1, title: `카드 ${i + 1}` }));
// A list 300 px high: at most eleven rows in sight, ten more drawn on each side.
const layout = listLayout({ w: 1400, h: 360, sx: 0, sy: 0, topBarBottom: 42, corner: 0 }, 'none');

test.each([
  // scrolled to (px), rows drawn: [first id, last id]
  [0, [1, 21]],
  [FILE_ROW_H * 500 + 5, [491, 521]],
  [FILE_ROW_H * 1000 - 290, [981, 1000]],
])('scrolled to %i px, the rows around the sight are drawn in their places: %j', async (top, [firstId, lastId]) => {
  const onSelect = vi.fn();
  await act(async () =>
    view.root.render(
      <FileList items={items} layout={layout} activeId={3} sortKey="created" accentOf={() => '#000'} onSelect={onSelect} onToggleFavorite={vi.fn()} />,
    ),
  );
  const body = document.querySelector<HTMLElement>('.board-file-list-body')!;
  if (top > 0) {
    body.scrollTop = top;
    await act(async () => body.dispatchEvent(new Event('scroll')));
  }
  const ids = [...document.querySelectorAll('.board-file-row')].map((row) => Number(row.getAttribute('data-card-id')));
  expect([ids[0], ids.at(-1)]).toEqual([firstId, lastId]);
  expect(ids).toEqual(Array.from({ length: lastId - firstId + 1 }, (_, i) => firstId + i));
  // The rows stand where the whole list would have them, and the list keeps its whole height.
  const rows = document.querySelector<HTMLElement>('.board-file-list-rows')!;
  expect([rows.style.height, rows.style.paddingTop]).toEqual([`${1000 * FILE_ROW_H}px`, `${(firstId - 1) * FILE_ROW_H}px`]);
  (document.querySelector(`.board-file-row[data-card-id="${firstId + 1}"]`) as HTMLElement).click();
  expect(onSelect).toHaveBeenCalledWith(firstId + 1);
});
