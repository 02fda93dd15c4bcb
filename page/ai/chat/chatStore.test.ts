// @vitest-environment jsdom
// The conversation store in local storage: what survives a corrupt or legacy
// store, the 30-conversation and 50-message limits, and empty conversations.
import { beforeEach, describe, expect, test } from 'vitest';
import {
  CHAT_STORE_KEY,
  LEGACY_MESSAGES_KEY,
  conversationTitle,
  loadChatStore,
  parseChatAttachments,
  storeConversation,
  writeChatStore,
  type ChatConversation,
} from './chatStore';
import type { ChatMessage } from './chatTypes';

beforeEach(() => localStorage.clear());

const user = (content: string): ChatMessage => ({ role: 'user', content });
const conversation = (id: string, updatedAt: number): ChatConversation => ({ id, title: id, updatedAt, messages: [user(id)], attachments: [] });

describe('loadChatStore', () => {
  test('drops conversations without messages or id and invalid messages; defaults title and time', () => {
    localStorage.setItem(
      CHAT_STORE_KEY,
      JSON.stringify({
        activeId: 'a',
        conversations: [
          { id: 'a', messages: [user('안녕'), { role: 'user' }, 'x'] },
          { id: 'empty', title: 't', updatedAt: 5, messages: [] },
          { title: 'no id', messages: [user('x')] },
        ],
      }),
    );
    expect(loadChatStore()).toEqual({
      activeId: 'a',
      conversations: [{ id: 'a', title: '새 대화', updatedAt: 0, messages: [user('안녕')], attachments: [] }],
    });
  });

  test('a corrupt store falls back to the legacy list, which the first save removes', () => {
    localStorage.setItem(CHAT_STORE_KEY, '{not json');
    localStorage.setItem(LEGACY_MESSAGES_KEY, JSON.stringify([user('  예전   대화  '), { role: 'assistant', content: '네' }]));
    const store = loadChatStore();
    expect(store.conversations).toHaveLength(1);
    expect(store.activeId).toBe(store.conversations[0].id);
    expect(store.conversations[0].title).toBe('예전 대화');
    writeChatStore(store);
    expect(localStorage.getItem(LEGACY_MESSAGES_KEY)).toBeNull();
    expect(loadChatStore()).toEqual(store);
  });

  test('nothing readable gives an empty store', () => {
    localStorage.setItem(CHAT_STORE_KEY, '[]');
    localStorage.setItem(LEGACY_MESSAGES_KEY, 'oops');
    expect(loadChatStore()).toEqual({ activeId: null, conversations: [] });
  });
});

describe('storeConversation', () => {
  test('the 31st conversation pushes out the least recently updated one', () => {
    const thirty = Array.from({ length: 30 }, (_, i) => conversation(`c${i}`, 1000 + i));
    const next = storeConversation(thirty, { id: 'new', messages: [user('새 질문')], attachments: [] }, 5000);
    expect(next).toHaveLength(30);
    expect(next[0].id).toBe('new');
    expect(next.some((entry) => entry.id === 'c0')).toBe(false);
  });

  test('60 messages are stored as the last 50; an unchanged conversation keeps the list as it is', () => {
    const messages = Array.from({ length: 60 }, (_, i) => user(`m${i}`));
    const [stored] = storeConversation([], { id: 'a', messages, attachments: [] }, 10);
    expect(stored.messages).toHaveLength(50);
    expect(stored.messages[0].content).toBe('m10');
    expect(stored.title).toBe('m0');
    const list = [stored];
    expect(storeConversation(list, { id: 'a', messages, attachments: [] }, 20)).toBe(list);
  });

  test('a conversation without messages is not stored, even with references', () => {
    expect(storeConversation([], { id: 'a', messages: [], attachments: [{ type: 'folder', id: 1, title: 'f' }] })).toEqual([]);
  });
});

describe('titles and references', () => {
  test.each([
    [[user('   '), user('a'.repeat(31))], `${'a'.repeat(30)}…`],
    [[{ role: 'assistant', content: '안녕하세요' } as ChatMessage], '새 대화'],
  ])('conversationTitle %#', (messages, title) => {
    expect(conversationTitle(messages)).toBe(title);
  });

  test('parseChatAttachments keeps valid entries, at most 5', () => {
    const list = parseChatAttachments([
      { type: 'item', id: 1, title: 'a', kind: 'todo', missing: true },
      { type: 'item', id: Infinity },
      { type: 'note', id: 2 },
      { type: 'folder', id: 3, kind: 'x', missing: 'yes' },
      ...Array.from({ length: 6 }, (_, i) => ({ type: 'item', id: 10 + i })),
    ]);
    expect(list.slice(0, 2)).toEqual([
      { type: 'item', id: 1, title: 'a', kind: 'todo', missing: true },
      { type: 'folder', id: 3, title: '' },
    ]);
    expect(list).toHaveLength(5);
  });
});
