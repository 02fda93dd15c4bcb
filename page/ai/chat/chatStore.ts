// The chat's conversations in the page's local storage: at most 30, newest
// first, each with its last 50 messages and up to 5 references. A
// conversation without messages is never stored.
import { MAX_CHAT_ATTACHMENTS, type ChatAttachment, type ChatMessage } from './chatTypes';
import { isObject } from '../isObject';

export const CHAT_STORE_KEY = 'task_chat_conversations';
export const LEGACY_MESSAGES_KEY = 'task_chat_messages';
export const MAX_CONVERSATIONS = 30;
export const MAX_STORED_MESSAGES = 50;

export interface ChatConversation {
  id: string;
  title: string;
  updatedAt: number;
  messages: ChatMessage[];
  attachments: ChatAttachment[];
}

export interface ChatStore {
  activeId: string | null;
  conversations: ChatConversation[];
}

function parse(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** The entries that are objects with a text content. */
export function validMessages(value: unknown): ChatMessage[] {
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is ChatMessage => isObject(entry) && typeof entry.content === 'string');
}

/** Item and folder references with a finite numeric id, at most 5. */
export function parseChatAttachments(value: unknown): ChatAttachment[] {
  if (!Array.isArray(value)) return [];
  const list: ChatAttachment[] = [];
  for (const entry of value) {
    if (!isObject(entry) || (entry.type !== 'item' && entry.type !== 'folder')) continue;
    if (typeof entry.id !== 'number' || !Number.isFinite(entry.id)) continue;
    list.push({
      type: entry.type,
      id: entry.id,
      title: typeof entry.title === 'string' ? entry.title : '',
      ...(entry.kind === 'todo' || entry.kind === 'memo' ? { kind: entry.kind } : {}),
      ...(entry.missing === true ? { missing: true } : {}),
    });
    if (list.length === MAX_CHAT_ATTACHMENTS) break;
  }
  return list;
}

export function newConversationId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** The first non-blank user message, whitespace collapsed, at most 30 characters and "…"; else "새 대화". */
export function conversationTitle(messages: readonly ChatMessage[]): string {
  const first = messages.find((message) => message.role === 'user' && message.content.trim() !== '');
  if (!first) return '새 대화';
  const text = first.content.replace(/\s+/g, ' ').trim();
  return text.length > 30 ? `${text.slice(0, 30)}…` : text;
}

/** The stored conversations; an unreadable store falls back to the legacy message list, then to nothing. */
export function loadChatStore(storage: Storage = localStorage): ChatStore {
  const stored = parse(storage.getItem(CHAT_STORE_KEY));
  if (isObject(stored) && Array.isArray(stored.conversations)) {
    const conversations = stored.conversations
      .filter((entry): entry is Record<string, unknown> => isObject(entry) && typeof entry.id === 'string')
      .map((entry) => ({
        id: entry.id as string,
        title: typeof entry.title === 'string' ? entry.title : '새 대화',
        updatedAt: typeof entry.updatedAt === 'number' ? entry.updatedAt : 0,
        messages: validMessages(entry.messages),
        attachments: parseChatAttachments(entry.attachments),
      }))
      .filter((conversation) => conversation.messages.length > 0);
    return { activeId: typeof stored.activeId === 'string' ? stored.activeId : null, conversations };
  }
  const legacy = validMessages(parse(storage.getItem(LEGACY_MESSAGES_KEY)));
  if (legacy.length > 0) {
    const id = newConversationId();
    return { activeId: id, conversations: [{ id, title: conversationTitle(legacy), updatedAt: Date.now(), messages: legacy, attachments: [] }] };
  }
  return { activeId: null, conversations: [] };
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The list with the active conversation put first as it now stands (newest
 * first, 30 kept); the same list when nothing changed or it has no messages.
 */
export function storeConversation(
  conversations: readonly ChatConversation[],
  active: { id: string; messages: readonly ChatMessage[]; attachments: readonly ChatAttachment[] },
  now = Date.now(),
): readonly ChatConversation[] {
  if (active.messages.length === 0) return conversations;
  const messages = active.messages.slice(-MAX_STORED_MESSAGES);
  const current = conversations.find((conversation) => conversation.id === active.id);
  if (current && sameJson(current.messages, messages) && sameJson(current.attachments, active.attachments)) return conversations;
  const entry: ChatConversation = {
    id: active.id,
    title: conversationTitle(active.messages),
    updatedAt: now,
    messages,
    attachments: [...active.attachments],
  };
  return [entry, ...conversations.filter((conversation) => conversation.id !== active.id)]
    .sort((a, b) => b.updatedAt - a.updatedAt)
    .slice(0, MAX_CONVERSATIONS);
}

/** Writes the store and drops the legacy key; a full or refused storage is not fatal. */
export function writeChatStore(store: ChatStore, storage: Storage = localStorage): void {
  try {
    storage.setItem(CHAT_STORE_KEY, JSON.stringify(store));
    storage.removeItem(LEGACY_MESSAGES_KEY);
  } catch {
    // The conversations stay in memory for this session.
  }
}
