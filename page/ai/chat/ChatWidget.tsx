// The AI chat: a floating button and panel on the desktop, or a full-screen
// panel on mobile. It keeps the conversations in local storage, runs one
// agent turn at a time and drops what a turn reports after the user left
// its conversation.
import { Check, Copy, Folder, LoaderCircle, MessageCircle, Paperclip, Plus, Send, Square, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { dataApi } from '../../data/dataApi';
import { errorMessage } from '../chatClient';
import { AnswerMarkdown } from './AnswerMarkdown';
import { CreatedList, KindIcon, OptionList, SearchBlock } from './ChatBlocks';
import { copyAnswer } from './copyAnswer';
import {
  loadChatStore,
  newConversationId,
  storeConversation,
  writeChatStore,
  type ChatConversation,
} from './chatStore';
import { runTurn } from './chatTurn';
import type { ChatAttachment, ChatMessage, ChatOption } from './chatTypes';
import { ChatFab } from './ChatFab';
import { ReferencePicker } from './ReferencePicker';
import './ChatWidget.css';

export interface ChatWidgetProps {
  onOpenFolder(folderId: number): void;
  onOpenItem(item: { id: number; project_id: number }): void;
  onDataChanged(): void;
  fullscreen?: boolean;
  /** The panel is open from the start (the chat was loaded by a press of its button). */
  initiallyOpen?: boolean;
}

const COPIED_MARK_MS = 2000;
const STORE_WHILE_STREAMING_MS = 1000;

export function ChatWidget({ onOpenFolder, onOpenItem, onDataChanged, fullscreen = false, initiallyOpen = false }: ChatWidgetProps) {
  const [initial] = useState(() => {
    const store = loadChatStore();
    const activeId = store.activeId ?? newConversationId();
    const active = store.conversations.find((conversation) => conversation.id === activeId);
    return { store, activeId, messages: active?.messages ?? [], attachments: active?.attachments ?? [] };
  });
  const [open, setOpen] = useState(initiallyOpen);
  const [conversations, setConversations] = useState<readonly ChatConversation[]>(initial.store.conversations);
  const [activeId, setActiveId] = useState(initial.activeId);
  const [messages, setMessages] = useState<ChatMessage[]>(initial.messages);
  const [attachments, setAttachments] = useState<ChatAttachment[]>(initial.attachments);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [copiedIndex, setCopiedIndex] = useState<number | null>(null);
  const turn = useRef<AbortController | null>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const callbacks = useRef({ onDataChanged });
  callbacks.current = { onDataChanged };

  const storedAt = useRef(0);
  useEffect(() => {
    // A streaming answer changes every frame; storing it each time would write
    // the growing conversation that often. The turn's end stores it whole.
    if (busy) {
      if (Date.now() - storedAt.current < STORE_WHILE_STREAMING_MS) return;
      storedAt.current = Date.now();
    }
    setConversations((list) => storeConversation(list, { id: activeId, messages, attachments }));
  }, [activeId, messages, attachments, busy]);
  useEffect(() => writeChatStore({ activeId, conversations: [...conversations] }), [activeId, conversations]);
  useEffect(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [messages, open]);
  useEffect(() => {
    if (copiedIndex === null) return;
    const timer = setTimeout(() => setCopiedIndex(null), COPIED_MARK_MS);
    return () => clearTimeout(timer);
  }, [copiedIndex]);
  useEffect(() => () => turn.current?.abort(), []);

  const focusInput = () => setTimeout(() => inputRef.current?.focus(), 0);

  /** Stops the running turn and forgets it, so nothing it still reports lands in another conversation. */
  const leaveTurn = () => {
    turn.current?.abort();
    turn.current = null;
    setBusy(false);
    setStatus('');
  };

  const startTurn = (text: string, base: ChatMessage[], forcedQuery?: string) => {
    if (!text.trim() || turn.current) return;
    const controller = new AbortController();
    turn.current = controller;
    setBusy(true);
    const live = () => turn.current === controller;
    void runTurn(
      { text, base, attachments, forcedQuery, signal: controller.signal },
      {
        setMessages: (next) => live() && setMessages(next),
        setStatus: (text) => live() && setStatus(text),
        setError: (text) => live() && setError(text),
        setAttachments: (list) => live() && setAttachments(list),
        dataChanged: () => callbacks.current.onDataChanged(),
      },
    ).finally(() => {
      if (!live()) return;
      turn.current = null;
      setBusy(false);
      setStatus('');
      focusInput();
    });
  };

  const send = () => {
    const text = input.trim();
    if (!text || busy) return;
    setInput('');
    startTurn(text, messages);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter that ends a Hangul composition must not send the half-typed text.
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  };

  const isStored = (id: string) => conversations.some((conversation) => conversation.id === id);

  const newConversation = () => {
    if (!isStored(activeId) && messages.length === 0) {
      setAttachments([]);
    } else {
      leaveTurn();
      setActiveId(newConversationId());
      setMessages([]);
      setAttachments([]);
      setError('');
    }
    focusInput();
  };

  const selectConversation = (conversation: ChatConversation) => {
    if (conversation.id !== activeId) {
      leaveTurn();
      setActiveId(conversation.id);
      setMessages(conversation.messages);
      setAttachments(conversation.attachments);
    }
    setError('');
  };

  const deleteConversation = (id: string) => {
    const rest = conversations.filter((conversation) => conversation.id !== id);
    setConversations(rest);
    if (id !== activeId) return;
    leaveTurn();
    const next = rest[0];
    setActiveId(next?.id ?? newConversationId());
    setMessages(next?.messages ?? []);
    setAttachments(next?.attachments ?? []);
  };

  const pickOption = (index: number, option: ChatOption) => {
    if (busy) return;
    const base = messages.map((message, at) => (at === index ? { ...message, pickedQuery: option.query } : message));
    setMessages(base);
    startTurn(`'${option.query}' 메모를 찾아줘`, base, option.query);
  };

  const openReference = async (reference: ChatAttachment) => {
    if (reference.missing) return;
    if (reference.type === 'folder') return onOpenFolder(reference.id);
    try {
      const item = await dataApi.getProjectItem(reference.id);
      onOpenItem({ id: item.id, project_id: item.project_id });
    } catch {
      setAttachments((list) => list.map((entry) => (entry === reference ? { ...entry, missing: true } : entry)));
    }
  };

  const copy = async (index: number) => {
    try {
      await copyAnswer(messages[index].content);
      setCopiedIndex(index);
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };

  const activeStored = isStored(activeId);
  const panel = (
    <div className={`task-chat-panel${fullscreen ? ' fullscreen' : ''}`}>
      <div className="task-chat-header">
        <MessageCircle size={16} />
        <span className="task-chat-heading">AI 채팅</span>
        <button type="button" title="새 대화" onClick={newConversation}>
          <Plus size={16} />
        </button>
        {!fullscreen && (
          <button type="button" title="닫기" onClick={() => setOpen(false)}>
            <X size={16} />
          </button>
        )}
      </div>
      {!fullscreen && (
        <div className="task-chat-conversations task-chat-convos">
          {conversations.length === 0 && !activeStored && <div className="task-chat-note">대화 기록 없음</div>}
          {!activeStored && conversations.length > 0 && <div className="task-chat-conversation active">새 대화</div>}
          {conversations.map((conversation) => (
            <div key={conversation.id} className={`task-chat-conversation${conversation.id === activeId ? ' active' : ''}`}>
              <button type="button" className="task-chat-conversation-title" onClick={() => selectConversation(conversation)}>
                {conversation.title}
              </button>
              <button type="button" title="대화 삭제" onClick={() => deleteConversation(conversation.id)}>
                <Trash2 size={12} />
              </button>
            </div>
          ))}
        </div>
      )}
      <div className="task-chat-messages" ref={listRef}>
        {messages.length === 0 && <div className="task-chat-note">무엇이든 물어보세요.</div>}
        {messages.map((message, index) =>
          message.role === 'user' ? (
            <div key={index} className="task-chat-message user">
              {message.content}
            </div>
          ) : (
            <div key={index} className="task-chat-message assistant">
              {message.search && <SearchBlock search={message.search} onOpenFolder={onOpenFolder} onOpenItem={onOpenItem} />}
              {message.content && <AnswerMarkdown text={message.content} />}
              {message.created && <CreatedList created={message.created} onOpenFolder={onOpenFolder} onOpenItem={onOpenItem} />}
              {message.options && <OptionList message={message} busy={busy} onPick={(option) => pickOption(index, option)} />}
              {message.content && (
                <button type="button" className="task-chat-copy" title="서식 포함 복사" onClick={() => void copy(index)}>
                  {copiedIndex === index ? <Check size={12} /> : <Copy size={12} />}
                </button>
              )}
            </div>
          ),
        )}
        {busy && (
          <div className="task-chat-status">
            <LoaderCircle size={14} className="task-chat-spinner" />
            <span>{`${status}…`}</span>
          </div>
        )}
      </div>
      {error && <div className="task-chat-error">{error}</div>}
      {attachments.length > 0 && (
        <div className="task-chat-references">
          {attachments.map((reference) => (
            <span key={`${reference.type}-${reference.id}`} className={`task-chat-reference${reference.missing ? ' missing' : ''}`}>
              <button
                type="button"
                title={reference.missing ? '삭제된 항목' : '열기'}
                disabled={reference.missing}
                onClick={() => void openReference(reference)}
              >
                {reference.type === 'folder' ? <Folder size={12} /> : <KindIcon kind={reference.kind} />}
                <span>{reference.title || '(제목 없음)'}</span>
                {reference.missing && <span className="task-chat-reference-gone">삭제됨</span>}
              </button>
              <button
                type="button"
                title="참조 해제"
                onClick={() => setAttachments((list) => list.filter((entry) => entry !== reference))}
              >
                <X size={12} />
              </button>
            </span>
          ))}
        </div>
      )}
      <div className="task-chat-input">
        <button type="button" title="메모/폴더 참조 첨부" disabled={busy} onClick={() => setPickerOpen(true)}>
          <Paperclip size={16} />
        </button>
        <textarea
          ref={inputRef}
          rows={1}
          value={input}
          placeholder="메시지 입력..."
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {busy ? (
          <button type="button" title="중단" onClick={() => turn.current?.abort()}>
            <Square size={16} />
          </button>
        ) : (
          <button type="button" title="전송" disabled={input.trim() === ''} onClick={send}>
            <Send size={16} />
          </button>
        )}
      </div>
      {pickerOpen && (
        <ReferencePicker
          initial={attachments}
          onClose={() => setPickerOpen(false)}
          onConfirm={(list) => {
            setAttachments(list);
            setPickerOpen(false);
            focusInput();
          }}
        />
      )}
    </div>
  );

  return (
    <div className={`task-chat-widget${fullscreen ? ' fullscreen' : ''}`}>
      {(fullscreen || open) && panel}
      {!fullscreen && <ChatFab open={open} onClick={() => setOpen((value) => !value)} />}
    </div>
  );
}
