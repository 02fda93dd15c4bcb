// @vitest-environment jsdom
// The feature-request dialog over the real settings store and the fake
// feedback server; the inspector's hit test is given the page elements,
// since jsdom lays nothing out.
import { act } from 'react';
import { afterAll, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { startFeedbackServer, type FakeFeedbackServer } from '../../tests/fakes/feedbackServer';
import { useReactRoot } from '../../tests/support/reactRoot';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { until } from '../../tests/support/until';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);
const { saveSettings } = await import('../data/settings');
const { FeedbackDialog } = await import('./FeedbackDialog');

const { shell } = useSqlFacility();
let server: FakeFeedbackServer;
const view = useReactRoot();
let onClose: ReturnType<typeof vi.fn<() => void>>;

beforeAll(async () => {
  server = await startFeedbackServer();
});
afterAll(() => server.close());

beforeEach(async () => {
  server.received.length = 0;
  server.answerWith(201);
  shell.handle('plugin:app|version', () => '1.4.5');
  await saveSettings({ server_url: server.url });
  // A to-do card on the canvas of the main area, for the inspector to find.
  document.body.innerHTML =
    '<main class="task-main"><div class="board-canvas"><div class="board-card todo" id="card"><span id="inner">x</span></div></div></main>';
  document.elementsFromPoint = () => [document.getElementById('inner')!, document.body];
  document.body.append(view.container);
  onClose = vi.fn<() => void>();
  await act(async () => view.root.render(<FeedbackDialog onClose={onClose} />));
});

const area = () => view.container.querySelector<HTMLTextAreaElement>('.feedback-text')!;
const sendButton = () => [...view.container.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === '보내기')!;
const escape = () => act(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));

function type(text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(area(), text);
    area().setSelectionRange(text.length, text.length);
    area().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

test('picks from the inspector go in at the caret; Escape returns to the dialog without closing it', () => {
  expect(document.activeElement).toBe(area());
  expect(sendButton().disabled).toBe(true);
  type('앞 뒤');
  act(() => area().setSelectionRange(2, 2));
  act(() => area().dispatchEvent(new Event('select', { bubbles: true })));
  act(() => view.container.querySelector<HTMLButtonElement>('[title="화면 영역 이름 찾기"]')!.click());
  expect(view.container.querySelector<HTMLElement>('.feedback-backdrop')!.hidden).toBe(true);
  const layer = document.querySelector<HTMLElement>('.ui-inspector-layer')!;
  expect(layer.querySelector('.ui-inspector-hint span')!.textContent).toBe('화면 영역을 클릭하면 이름이 요청에 삽입됩니다 · Esc: 돌아가기');

  act(() => layer.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: 5, clientY: 5 })));
  act(() => layer.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: 5, clientY: 5 })));
  expect(layer.querySelector('.ui-inspector-tag')!.textContent).toBe('본문 영역 › 캔버스 › 할 일 카드');
  expect(layer.querySelector('.ui-inspector-hint span')!.textContent).toBe("'본문 영역 › 캔버스 › 할 일 카드' 삽입됨 — 계속 클릭하거나 완료를 누르세요");

  escape();
  expect(document.querySelector('.ui-inspector-layer')).toBeNull();
  expect(onClose).not.toHaveBeenCalled();
  expect(area().value).toBe('앞 [화면: 본문 영역 › 캔버스 › 할 일 카드] [화면: 본문 영역 › 캔버스 › 할 일 카드] 뒤');
  expect(view.container.querySelector('.feedback-counter')!.textContent).toBe(`${area().value.length}/5000`);
  // The dialog's Escape does not reach the help page beneath it.
  const beneath = vi.fn();
  window.addEventListener('keydown', beneath);
  escape();
  window.removeEventListener('keydown', beneath);
  expect(onClose).toHaveBeenCalledTimes(1);
  expect(beneath).not.toHaveBeenCalled();
});

test('a 429 keeps the text and shows why; a later success thanks the user and closes 1.5 s later', async () => {
  server.answerWith(429);
  type('  태그 기능  ');
  await act(async () => sendButton().click());
  await until(() => expect(view.container.querySelector('.feedback-error')?.textContent).toBe('요청이 너무 잦습니다. 잠시 후 다시 시도해주세요.'));
  expect(area().value).toBe('  태그 기능  ');

  server.answerWith(200);
  await act(async () => sendButton().click());
  await until(() => expect(view.container.textContent).toContain('전송되었습니다. 소중한 의견 감사합니다!'));
  expect(view.container.querySelector('[title="화면 영역 이름 찾기"]')).toBeNull();
  expect(server.received.map((request) => request.body)).toEqual([
    { content: '태그 기능', version: '1.4.5', platform: expect.any(String) },
    { content: '태그 기능', version: '1.4.5', platform: expect.any(String) },
  ]);
  expect(onClose).not.toHaveBeenCalled();
  await until(() => expect(onClose).toHaveBeenCalledTimes(1));
});
