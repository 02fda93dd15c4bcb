// @vitest-environment jsdom
import { act } from 'react';
import { expect, test, vi } from 'vitest';
import { useReactRoot } from '../../../tests/support/reactRoot';
import { EmojiPicker } from './EmojiPicker';
import { EmojiText } from './EmojiText';

const view = useReactRoot();

const popup = () => document.querySelector('.emoji-picker-popup');
const cells = () => [...document.querySelectorAll<HTMLButtonElement>('.emoji-picker-cell')];

test('the popup stays open for several picks, keeps its tab, and closes on Escape or a press outside', () => {
  const onPick = vi.fn();
  act(() => view.root.render(<EmojiPicker onPick={onPick} />));
  const button = view.container.querySelector<HTMLButtonElement>('.emoji-picker-btn')!;
  expect(button.title).toBe('이모지 삽입');
  // A press on the button keeps the focus where it is.
  const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
  button.dispatchEvent(press);
  expect(press.defaultPrevented).toBe(true);

  act(() => button.click());
  expect(cells()).toHaveLength(24);
  act(() => [...document.querySelectorAll<HTMLButtonElement>('.emoji-picker-tabs button')][5].click());
  act(() => cells()[0].click());
  act(() => cells()[1].click());
  expect(onPick.mock.calls).toEqual([['🌱'], ['🌿']]);
  expect(popup()).not.toBeNull();

  act(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
  expect(popup()).toBeNull();
  act(() => button.click());
  expect(document.querySelector('.emoji-picker-tabs .active')?.textContent).toBe('자연');
  act(() => document.body.dispatchEvent(new Event('pointerdown', { bubbles: true })));
  expect(popup()).toBeNull();
});

test('EmojiText wraps each emoji sequence and leaves plain names alone', () => {
  act(() => view.root.render(<EmojiText text="🇰🇷 여행👍🏽" />));
  expect(view.container.innerHTML).toBe('<span class="emoji-in-text">🇰🇷</span> 여행<span class="emoji-in-text">👍🏽</span>');
  act(() => view.root.render(<EmojiText text="<b>회의</b>" />));
  expect(view.container.innerHTML).toBe('&lt;b&gt;회의&lt;/b&gt;');
});
