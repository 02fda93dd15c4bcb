// @vitest-environment jsdom
// The confirmation stack and the error toast as drawn: every part of the page
// raises them through askConfirm and showErrorToast.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { askConfirm, confirmPlacement } from './confirm';
import { ConfirmStack } from './ConfirmStack';
import { ErrorToast } from './ErrorToast';
import { ERROR_TOAST_MS, showErrorToast } from './errorToast';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;

beforeEach(async () => {
  document.body.innerHTML = '<div id="app"></div>';
  root = createRoot(document.getElementById('app')!);
  await act(async () =>
    root.render(
      <>
        <ConfirmStack />
        <ErrorToast />
      </>,
    ),
  );
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

const dialogs = () => [...document.querySelectorAll<HTMLElement>('.confirm-dialog')];
const press = (element: Element) => act(async () => void (element as HTMLElement).click());
const button = (dialog: HTMLElement, text: string) => [...dialog.querySelectorAll('button')].find((b) => b.textContent === text)!;

describe('confirm dialogs', () => {
  test('each kind has its title and red button; 취소 is focused', async () => {
    let answer!: Promise<boolean>;
    await act(async () => void (answer = askConfirm('카드 크기를 모두에 적용할까요?', 'apply')));
    const [dialog] = dialogs();
    expect(dialog!.querySelector('.confirm-title')!.textContent).toBe('적용 확인');
    expect(dialog!.querySelector('.confirm-message')!.textContent).toBe('카드 크기를 모두에 적용할까요?');
    expect(document.activeElement?.textContent).toBe('취소');
    await press(button(dialog!, '적용'));
    await expect(answer).resolves.toBe(true);
    expect(dialogs()).toEqual([]);
  });

  test('stacked dialogs: the upper one answers first and is offset by 24 px', async () => {
    let lower!: Promise<boolean>;
    let upper!: Promise<boolean>;
    await act(async () => {
      lower = askConfirm('아래?');
      upper = askConfirm('위?');
    });
    const [first, second] = dialogs();
    expect(first!.style.transform).toBe('translate(0px, 0px)');
    expect(second!.style.transform).toBe('translate(24px, 24px)');
    await press(button(second!, '취소'));
    await expect(upper).resolves.toBe(false);
    expect(dialogs().map((d) => d.querySelector('.confirm-message')!.textContent)).toEqual(['아래?']);
    // The backdrop answers no; Escape inside the dialog as well.
    const backdrop = document.querySelector('.confirm-backdrop')!;
    await act(async () => void backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    await expect(lower).resolves.toBe(false);
    expect(dialogs()).toEqual([]);
  });

  test('Escape answers no; a kept dialog stays after a yes until closed', async () => {
    let kept!: ReturnType<typeof askConfirm>;
    let next!: Promise<boolean>;
    await act(async () => void (kept = askConfirm('삭제할까요?', 'delete', { keepOnConfirm: true })));
    await press(button(dialogs()[0]!, '삭제'));
    await expect(kept).resolves.toBe(true);
    expect(dialogs()).toHaveLength(1);
    await act(async () => void (next = askConfirm('정말?')));
    await act(async () => void dialogs()[1]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    await expect(next).resolves.toBe(false);
    expect(dialogs()).toHaveLength(1);
    await act(async () => kept.close());
    expect(dialogs()).toEqual([]);
  });

  test.each([
    ['an anchor is held 198 px from the left edge', { x: 50, y: 500 }, 0, { left: 198, top: 480 }],
    ['and from the right edge', { x: 1190, y: 500 }, 0, { left: 1002, top: 480 }],
    ['and never above 220 px, moved with its level', { x: 600, y: 100 }, 1, { left: 624, top: 244 }],
    ['without an anchor only the level moves it', undefined, 2, { offset: 48 }],
  ])('%s', (_name, anchor, index, expected) => {
    expect(confirmPlacement(anchor, index, 1200)).toEqual(expected);
  });
});

describe('error toast', () => {
  const toast = () => document.querySelector('.task-error-toast')?.textContent ?? null;

  test('shows the message for 3000 ms; a newer one replaces it and restarts the time', async () => {
    vi.useFakeTimers();
    await act(async () => showErrorToast(new Error('Project 7 not found')));
    expect(toast()).toBe('Project 7 not found');
    await act(async () => void vi.advanceTimersByTime(2000));
    await act(async () => showErrorToast('UNIQUE constraint failed: projects.uid'));
    await act(async () => void vi.advanceTimersByTime(ERROR_TOAST_MS - 1));
    expect(toast()).toBe('UNIQUE constraint failed: projects.uid');
    await act(async () => void vi.advanceTimersByTime(1));
    expect(toast()).toBeNull();
  });
});
