// @vitest-environment jsdom
// The chat widget over the real settings store, a real SQLite and the fake
// chat server: sending with Enter (never mid-composition), the stored
// conversation, options, stopping, and references kept only with messages.
import { act } from 'react';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { useChatFixture } from '../../../tests/support/chatFixture';
import { folder, item } from '../../../tests/support/dataFixtures';
import { useFsVault } from '../../../tests/support/fsVault';
import { useReactRoot } from '../../../tests/support/reactRoot';
import { until } from '../../../tests/support/until';
import { ChatLauncher } from './ChatLauncher';
import { CHAT_STORE_KEY, loadChatStore } from './chatStore';
import { ChatWidget } from './ChatWidget';

vi.mock('../../platform/http', async () => (await import('../../../tests/support/nodeHttp')).nodeHttp);

const ai = useChatFixture();
useFsVault(ai.shell);
const view = useReactRoot();
beforeEach(() => localStorage.clear());

const $ = <T extends Element = HTMLElement>(selector: string) => view.container.querySelector<T>(selector);
const texts = (selector: string) => [...view.container.querySelectorAll(selector)].map((node) => node.textContent);
const routeSearch = (query: string) => ({ content: JSON.stringify({ search: true, web: false, action: null, query }) });

async function mount({ fullscreen = true } = {}) {
  await act(async () =>
    view.root.render(
      <ChatWidget onOpenFolder={() => undefined} onOpenItem={() => undefined} onDataChanged={() => undefined} fullscreen={fullscreen} />,
    ),
  );
}

function typeAndPress(text: string, init: KeyboardEventInit = {}) {
  const box = $<HTMLTextAreaElement>('.task-chat-input textarea')!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(box, text);
    box.dispatchEvent(new Event('input', { bubbles: true }));
  });
  act(() => {
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init }));
  });
  return box;
}

describe('ChatWidget', () => {
  test('Enter while composing Hangul does not send; Enter sends and the streamed answer is stored', async () => {
    await ai.configure();
    ai.chat().script('router', { content: '{}' });
    ai.chat().script('chatAnswer', { content: ['**안녕**', '하세요'], chunkBytes: 5 });
    await mount();
    expect(view.container.textContent).toContain('무엇이든 물어보세요.');
    const box = typeAndPress('안녕', { isComposing: true });
    expect(box.value).toBe('안녕');
    expect(ai.chat().requests).toHaveLength(0);
    typeAndPress('안녕', { shiftKey: true });
    expect(box.value).toBe('안녕');
    typeAndPress('안녕');
    expect(box.value).toBe('');
    await until(() => expect($('.task-chat-answer strong')?.textContent).toBe('안녕'));
    await until(() => expect($('button[title="전송"]')).not.toBeNull());
    expect(texts('.task-chat-message').map((text) => text?.trim())).toEqual(['안녕', '안녕하세요']);
    await until(() =>
      expect(loadChatStore().conversations[0]?.messages).toEqual([
        { role: 'user', content: '안녕' },
        { role: 'assistant', content: '**안녕**하세요' },
      ]),
    );
    const [stored] = loadChatStore().conversations;
    expect(stored.title).toBe('안녕');
    expect(JSON.parse(localStorage.getItem(CHAT_STORE_KEY)!).activeId).toBe(stored.id);
  });

  test('picking an option marks it, disables the others and searches it', async () => {
    await ai.configure();
    const f = await folder('휴가');
    await item(f, { title: '제주 일정', content: '제주도 3박 4일' });
    ai.chat().script('router', routeSearch('섬 여행'));
    ai.chat().script('reinterpret', { content: '{"options":[{"label":"제주 여행","query":"제주"},{"label":"섬 사진","query":"사진"}]}' });
    ai.chat().script('chatAnswer', { content: '제주 일정이 있어요.' });
    await mount();
    typeAndPress('섬 여행 메모 찾아줘');
    await until(() => expect(texts('.chat-option')).toHaveLength(2));
    await until(() => expect($<HTMLButtonElement>('.chat-option')!.disabled).toBe(false));
    act(() => $<HTMLButtonElement>('.chat-option')!.click());
    await until(() => expect(view.container.textContent).toContain('제주 일정이 있어요.'));
    const options = [...view.container.querySelectorAll<HTMLButtonElement>('.chat-option')];
    expect(options.map((option) => [option.classList.contains('picked'), option.disabled])).toEqual([
      [true, true],
      [false, true],
    ]);
    expect(texts('.task-chat-message.user')).toEqual(['섬 여행 메모 찾아줘', "'제주' 메모를 찾아줘"]);
    expect(texts('.chat-search-block .chat-result-title')).toEqual(['제주 일정']);
  });

  test('stop before the first piece leaves no empty answer and no error', async () => {
    await ai.configure();
    ai.chat().script('router', { content: '{}' });
    ai.chat().script('chatAnswer', { silent: true });
    await mount();
    typeAndPress('길게 답해줘');
    await until(() => expect(ai.chat().requestsOf('chatAnswer')).toHaveLength(1));
    act(() => $<HTMLButtonElement>('button[title="중단"]')!.click());
    await until(() => expect($('button[title="전송"]')).not.toBeNull());
    expect(texts('.task-chat-message')).toEqual(['길게 답해줘']);
    expect($('.task-chat-error')).toBeNull();
  });

  test('a stored conversation reopens with its references; a corrupt store starts empty', async () => {
    localStorage.setItem(
      CHAT_STORE_KEY,
      JSON.stringify({
        activeId: 'c1',
        conversations: [
          { id: 'c1', title: 't', updatedAt: 1, messages: [{ role: 'user', content: '질문' }], attachments: [{ type: 'item', id: 999, title: '지운 것', missing: true }] },
        ],
      }),
    );
    await mount();
    expect(texts('.task-chat-message')).toEqual(['질문']);
    expect(texts('.task-chat-reference')).toEqual(['지운 것삭제됨']);
    expect($<HTMLButtonElement>('button[title="삭제된 항목"]')!.disabled).toBe(true);

    view.renew();
    localStorage.setItem(CHAT_STORE_KEY, '{broken');
    await mount();
    expect(view.container.textContent).toContain('무엇이든 물어보세요.');
  });
});

describe('ChatLauncher', () => {
  test('shows only the button until it is pressed; then the chat opens on its stored conversation and the button closes it', async () => {
    localStorage.setItem(
      CHAT_STORE_KEY,
      JSON.stringify({ activeId: 'c1', conversations: [{ id: 'c1', title: '첫 대화', updatedAt: 1, messages: [{ role: 'user', content: '지난 질문' }] }] }),
    );
    await act(async () =>
      view.root.render(<ChatLauncher onOpenFolder={() => undefined} onOpenItem={() => undefined} onDataChanged={() => undefined} />),
    );
    expect($('.task-chat-fab')!.getAttribute('title')).toBe('AI 채팅');
    expect($('.task-chat-panel')).toBeNull();
    act(() => $<HTMLButtonElement>('.task-chat-fab')!.click());
    await until(() => expect($('.task-chat-panel')).not.toBeNull());
    expect($('.task-chat-fab')!.getAttribute('title')).toBe('채팅 닫기');
    expect(view.container.textContent).toContain('지난 질문');
    act(() => $<HTMLButtonElement>('.task-chat-fab')!.click());
    expect($('.task-chat-panel')).toBeNull();
    expect($('.task-chat-fab')!.getAttribute('title')).toBe('AI 채팅');
  });
});

describe('conversations', () => {
  test('references chosen in a new empty conversation are dropped when switching away; deleting the active one switches', async () => {
    await folder('자료');
    localStorage.setItem(
      CHAT_STORE_KEY,
      JSON.stringify({ activeId: 'c1', conversations: [{ id: 'c1', title: '첫 대화', updatedAt: 1, messages: [{ role: 'user', content: '첫 대화' }] }] }),
    );
    await mount({ fullscreen: false });
    act(() => $<HTMLButtonElement>('.task-chat-fab')!.click());
    expect($('.task-chat-fab')!.getAttribute('title')).toBe('채팅 닫기');
    act(() => $<HTMLButtonElement>('button[title="새 대화"]')!.click());
    expect(texts('.task-chat-conversation')).toEqual(['새 대화', '첫 대화']);
    act(() => $<HTMLButtonElement>('button[title="메모/폴더 참조 첨부"]')!.click());
    await until(() => expect($(`button[title="폴더 첨부 (하위 폴더 포함)"]`)).not.toBeNull());
    act(() => $<HTMLButtonElement>('button[title="폴더 첨부 (하위 폴더 포함)"]')!.click());
    act(() => [...view.container.querySelectorAll<HTMLButtonElement>('.chat-picker-footer button')].find((b) => b.textContent === '확인')!.click());
    expect(texts('.task-chat-reference')).toEqual(['자료']);
    expect(loadChatStore().conversations.map((entry) => entry.id)).toEqual(['c1']);

    act(() => $<HTMLButtonElement>('.task-chat-conversation-title')!.click());
    expect(texts('.task-chat-message')).toEqual(['첫 대화']);
    expect(texts('.task-chat-reference')).toEqual([]);
    expect(loadChatStore().conversations).toHaveLength(1);

    act(() => $<HTMLButtonElement>('button[title="대화 삭제"]')!.click());
    expect(texts('.task-chat-message')).toEqual([]);
    expect(view.container.textContent).toContain('대화 기록 없음');
    expect(loadChatStore().conversations).toEqual([]);
  });
});

describe('ReferencePicker', () => {
  test('at most 5 references: "5/5 선택", the sixth disabled; confirmed references show as chips', async () => {
    const parent = await folder('업무');
    const child = await folder('회의', { parent_id: parent });
    for (let i = 1; i <= 6; i++) await item(child, { title: `메모${i}`, content: `![그림](/attachments/a.png)\n\n  첫 줄 ${i}` });
    await mount();
    act(() => $<HTMLButtonElement>('button[title="메모/폴더 참조 첨부"]')!.click());
    await until(() => expect(texts('.chat-picker-open')).toHaveLength(2));
    expect($<HTMLElement>('.chat-picker-folder:nth-child(2)')!.style.paddingLeft).toBe('24px');
    act(() => [...view.container.querySelectorAll<HTMLButtonElement>('.chat-picker-open')][1].click());
    await until(() => expect(texts('.chat-picker-item')).toHaveLength(6));
    expect(texts('.chat-picker-item .chat-result-snippet')[0]).toBe('첫 줄 1');
    const items = () => [...view.container.querySelectorAll<HTMLButtonElement>('.chat-picker-item')];
    for (const button of items().slice(0, 5)) act(() => button.click());
    expect(view.container.textContent).toContain('5/5 선택');
    expect(items()[5].disabled).toBe(true);
    expect($<HTMLButtonElement>('button[title="폴더 첨부 (하위 폴더 포함)"]')!.disabled).toBe(true);
    act(() => [...view.container.querySelectorAll<HTMLButtonElement>('.chat-picker-footer button')].find((b) => b.textContent === '확인')!.click());
    expect($('.chat-picker')).toBeNull();
    expect(texts('.task-chat-reference')).toHaveLength(5);
  });
});
