// The floating editor that replaces a card on the board while it is open: a
// title and the live-preview markdown editor for a memo, a checklist editor
// for a to-do. It saves 800 ms after the last change and once more when it
// closes, unmounts or the window closes; its frame is drawn at screen scale, dragged by its
// head and resized by its corner. An outside edit of its card that is
// imported meanwhile shows in it unless it holds unsaved typing.
import { GripVertical, Loader2, Sparkles, Star, Trash2, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { attachImageFile, deleteAttachmentIfUnused, getImageDescription, isSupportedImageType } from '../attachments';
import { isChecklistDone, parseChecklist, serializeChecklist, type ChecklistEntry } from '../data/checklist';
import { DATE_NOT_TAKEN, DateField } from '../controls/DateField';
import { dataApi, type ProjectItem, type SearchCard } from '../data/dataApi';
import { appendWithSpace, MarkdownEditor, type HighlightTerm, type MarkdownEditorHandle } from '../editor';
import { onBeforeClose } from '../shell/beforeClose';
import { errorText } from '../shell/errorToast';
import { requestSyncFlush } from '../sync';
import { subscribeDataChanged } from '../vault/dataChanged';
import { AutoGrowTextarea } from './AutoGrowTextarea';
import type { ItemPatch } from './boardProps';
import { Autosaver } from './autosave';
import { entryCheckName } from './cardDisplay';
import { addEntryOnTop, toggleEntry } from './checklistEdits';
import { copyText } from './clipboard';
import { CANVAS_H, CANVAS_W, EDITOR_IMAGE_MAX_W } from './constants';
import { imageFilesOf, removePlaceholder, uploadPlaceholder } from './imageUploads';
import { clamp, resizedEditor, snapToGrid, type Point, type Rect } from './geometry';
import { exportImage, imageFileName, printPage, type MemoJob } from './memoExport';
import { MemoPrintLayout, MemoShotLayout } from './MemoLayouts';
import type { MenuPlace } from './organize';
import { OrganizePreview } from './OrganizePreview';
import { missingCards, SearchCardChips, SearchCardPopover, type PopoverState } from './SavedSearchCards';
import { useOutsidePress } from './useBoardKeys';
import { useDictation } from './useDictation';
import { useOrganize } from './useOrganize';
import { NO_LINKED_MEMOS, useLinkedMemoTodos } from './useLinkedMemoTodos';
import { TodoPreviewModal } from './TodoPreviewModal';
import { useWheelGuard } from './useWheelGuard';

export interface CardEditorProps {
  item: ProjectItem;
  /** Position in canvas units, size in screen pixels. */
  rect: Rect;
  /** Created in this board and not yet closed: closed empty, it is discarded. */
  isFresh: boolean;
  zoom: number;
  accent: string;
  /** Answers whether the change was stored (a failure has been shown). */
  onPatchItem(id: number, patch: ItemPatch): Promise<boolean>;
  onDateBlur(item: ProjectItem, field: 'due_date', value: string): Promise<unknown> | void;
  /** Answers whether the card was deleted. */
  onDeleteItem(item: ProjectItem, anchor: Point): Promise<boolean>;
  onFrameMove(id: number, x: number, y: number): void;
  onFrameResize(id: number, w: number, h: number): void;
  onResizeEnd(id: number): void;
  onBringToFront(id: number): void;
  onClose(id: number, discard?: boolean): void;
  registerClose(id: number, close: () => void): void;
  unregisterClose(id: number): void;
  resizable?: boolean;
  /** Shown full-screen in the list mode: pinned, without a close button; Escape leaves the mode. */
  fullscreen?: boolean;
  onExitFullscreen?(): void;
  /** Starts to-dos generated from the memo's text. */
  onGenerateTodo?(id: number, text: string): void;
  /** The memos linked to a to-do, for entries generated from them. */
  getLinkedMemos?(id: number): Promise<{ title: string; content: string }[]>;
  /** The memo's text as typed, before the autosave stores it (the live search reads it). */
  onLiveContent?(id: number, text: string): void;
  /** Shift+Enter in the memo, at this cursor position. */
  onManualSearch?(id: number, cursor: number): void;
}

/** Presses here edit, select or click; they never drag the frame. */
const NO_FRAME_DRAG =
  'input, textarea, button, a, label, mark, select, .md-body, .cm-editor, .board-editor-chips, .board-editor-popover, .board-editor-menu';

const MENU_W = 120;

const CHANGED_OUTSIDE = {
  memo: '다른 곳에서 이 메모가 변경되었습니다 — 편집 중인 내용을 저장하면 그 변경을 덮어씁니다',
  todo: '다른 곳에서 이 할 일이 변경되었습니다 — 편집 중인 내용을 저장하면 그 변경을 덮어씁니다',
};

/** A menu at window coordinates: outside the frame, whose scaling would move it. */
function FloatingMenu({ place, className = '', children }: { place: MenuPlace; className?: string; children: ReactNode }) {
  return createPortal(
    <div className={`board-editor-menu ${className}`.trim()} style={place}>
      {children}
    </div>,
    document.body,
  );
}

export function CardEditor(props: CardEditorProps) {
  const { item, rect, zoom, accent, fullscreen = false } = props;
  const resizable = (props.resizable ?? true) && !fullscreen;
  const id = item.id;
  const isTodo = item.kind === 'todo';
  const [title, setTitle] = useState(item.title);
  const [content, setContent] = useState(item.content);
  const [entries, setEntries] = useState<ChecklistEntry[]>(() => (isTodo ? parseChecklist(item.content) : []));
  const [newEntry, setNewEntry] = useState('');
  const [searchCards, setSearchCards] = useState<SearchCard[]>([]);
  const [popover, setPopover] = useState<PopoverState | null>(null);
  const [headMenu, setHeadMenu] = useState<MenuPlace | null>(null);
  const [selectionMenu, setSelectionMenu] = useState<MenuPlace | null>(null);
  const [copied, setCopied] = useState(false);
  const [printJob, setPrintJob] = useState<MemoJob | null>(null);
  const [imageJob, setImageJob] = useState<MemoJob | null>(null);
  const [message, setMessage] = useState<{ text: string; timed: boolean } | null>(null);
  const shotRef = useRef<HTMLDivElement>(null);
  /** Images removed with their delete button: their files go when the editor goes, unless the text has them again. */
  const removedImages = useRef(new Set<string>());
  const frameRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<MarkdownEditorHandle>(null);
  const completed = useRef(item.completed);
  useEffect(() => {
    completed.current = item.completed;
  }, [item.completed]);

  const latest = useRef({ props, title, content, newEntry, entries });
  latest.current = { props, title, content, newEntry, entries };
  // The due date as typed and as last handed to the board: every way of
  // closing hands on a change that no blur has (an unmounted field never blurs).
  const dueDate = useRef(item.due_date ?? '');
  const sentDueDate = useRef(dueDate.current);
  const sendDueDate = useCallback(async () => {
    if (dueDate.current === sentDueDate.current) return;
    sentDueDate.current = dueDate.current;
    const { props: current } = latest.current;
    await current.onDateBlur(current.item, 'due_date', dueDate.current);
  }, []);

  const saver = useMemo(
    () => new Autosaver((draft) => latest.current.props.onPatchItem(id, draft), { title: item.title, content: item.content }),
    // One saver for the editor's life: it starts from the item as opened.
    [],
  );

  useWheelGuard(frameRef);

  const changeText = (nextTitle: string, nextContent: string) => {
    setTitle(nextTitle);
    setContent(nextContent);
    saver.change({ title: nextTitle, content: nextContent });
    if (nextContent !== latest.current.content) latest.current.props.onLiveContent?.(id, nextContent);
    latest.current = { ...latest.current, title: nextTitle, content: nextContent };
  };

  /** Writes a new checklist, saves it later, and marks completion at once. */
  const changeEntries = (next: ChecklistEntry[]) => {
    setEntries(next);
    changeText(latest.current.title, serializeChecklist(next));
    const done = isChecklistDone(next);
    if (done !== completed.current) {
      completed.current = done;
      void latest.current.props.onPatchItem(id, { completed: done });
    }
  };

  /** Stores every field as it stands: a typed new entry joins the list; answers once it is stored. */
  const storeEdits = useCallback(() => {
    const { props: current, title: t, newEntry: typed, entries: list } = latest.current;
    const stored: Promise<unknown>[] = [sendDueDate()];
    if (isTodo && typed.trim()) {
      const next = addEntryOnTop(list, typed);
      latest.current = { ...latest.current, entries: next, newEntry: '' };
      setEntries(next);
      setNewEntry('');
      saver.change({ title: t, content: serializeChecklist(next) });
      if (completed.current) {
        completed.current = false;
        stored.push(current.onPatchItem(id, { completed: false }));
      }
    }
    stored.push(saver.flush());
    return Promise.all(stored);
  }, [id, isTodo, saver, sendDueDate]);

  /**
   * Once the text is stored: the images removed with their delete button that
   * neither it nor another memo holds any more lose their files and row.
   */
  const deleteRemovedImages = useCallback(async () => {
    // A save that did not go through leaves the stored text with the images: they stay.
    if (saver.dirty) return;
    const text = latest.current.content;
    const urls = [...removedImages.current];
    removedImages.current.clear();
    for (const url of urls) {
      await deleteAttachmentIfUnused(url, { excludeItemId: id, currentText: text }).catch((error: unknown) =>
        console.error('[attachments] 파일 삭제 실패:', error),
      );
    }
  }, [id, saver]);

  const close = useCallback(() => {
    const { props: current, title: t, content: c, newEntry: typed } = latest.current;
    if (current.isFresh && !t.trim() && !c.trim() && !typed.trim()) {
      saver.drop();
      const lastWords = dictation.emptyAfterLastWords();
      if (!lastWords) {
        current.onClose(id, true);
        return;
      }
      // Words still on their way need the memo: it is discarded only once they are all in and there were none.
      current.onClose(id);
      void lastWords.then((empty) => empty && current.onClose(id, true));
      return;
    }
    void storeEdits();
    current.onClose(id);
  }, [id, saver, storeEdits]);

  useEffect(() => {
    const { registerClose, unregisterClose } = latest.current.props;
    registerClose(id, close);
    return () => {
      unregisterClose(id);
      void sendDueDate();
      void saver.flush().then(async () => {
        await deleteRemovedImages();
        dataApi.queueItemReindex(id);
        requestSyncFlush();
      });
    };
  }, [id, close, saver, sendDueDate, deleteRemovedImages]);

  // The window closing or the program quitting: what is typed is stored first, as a close would.
  useEffect(() => onBeforeClose(() => storeEdits().then(deleteRemovedImages)), [storeEdits, deleteRemovedImages]);

  /** Shows the text the database holds, as it stands, without saving it back. */
  const showStored = (nextTitle: string, nextContent: string) => {
    const nextEntries = isTodo ? parseChecklist(nextContent) : latest.current.entries;
    setTitle(nextTitle);
    setContent(nextContent);
    setEntries(nextEntries);
    latest.current = { ...latest.current, title: nextTitle, content: nextContent, entries: nextEntries };
    latest.current.props.onLiveContent?.(id, nextContent);
  };

  useEffect(() => {
    if (isTodo || item.search_card_count <= 0) return;
    let live = true;
    dataApi.getItemSearchCards(id).then(
      ({ cards }) => live && setSearchCards(cards),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // Loaded once, when the editor opens.
  }, []);

  const highlightTerms = useMemo<HighlightTerm[]>(
    () => searchCards.map((card) => ({ id: String(card.id), keyword: card.keyword })),
    [searchCards],
  );
  const chips = useMemo(() => missingCards(searchCards, content), [searchCards, content]);

  /** The popover goes below the given element, inside the frame. */
  const openPopover = (card: SearchCard, anchor: Element) => {
    const frame = frameRef.current!;
    const frameBox = frame.getBoundingClientRect();
    const box = anchor.getBoundingClientRect();
    const scale = frameBox.width / rect.w || 1;
    setPopover({
      card,
      x: clamp((box.left - frameBox.left) / scale, 8, rect.w - 248),
      y: Math.min((box.bottom - frameBox.top) / scale + 6, rect.h - 150),
    });
  };

  const clickEditor = (event: { target: EventTarget }) => {
    const mark = event.target instanceof Element ? event.target.closest('mark.saved-term') : null;
    const card = mark && searchCards.find((c) => String(c.id) === mark.getAttribute('data-card-id'));
    if (mark && card) openPopover(card, mark);
    else setPopover(null);
  };

  useEffect(() => {
    if (!message?.timed) return;
    const timer = setTimeout(() => setMessage(null), 5000);
    return () => clearTimeout(timer);
  }, [message]);
  const notify = (text: string) => setMessage({ text, timed: true });

  // An import changed rows: when this card's text is not what the editor stored, it was edited elsewhere.
  // Without unsaved typing the editor shows it; with some, the user is told, and the editor's text still
  // wins with its next save.
  const takeOutsideEdit = async () => {
    let row: ProjectItem;
    try {
      row = await dataApi.getProjectItem(id);
    } catch {
      return; // gone: the board closes the editor
    }
    const unsaved = saver.dirty;
    if (!saver.takeStored({ title: row.title, content: row.content })) return;
    if (unsaved) notify(isTodo ? CHANGED_OUTSIDE.todo : CHANGED_OUTSIDE.memo);
    else showStored(row.title, row.content);
  };
  const outsideEdit = useRef(takeOutsideEdit);
  outsideEdit.current = takeOutsideEdit;
  useEffect(() => subscribeDataChanged(() => void outsideEdit.current()), []);
  const linkedTodos = useLinkedMemoTodos(() => setMessage({ text: NO_LINKED_MEMOS, timed: false }));
  const dictation = useDictation({
    id,
    editorRef,
    append: (text) => changeText(latest.current.title, appendWithSpace(latest.current.content, text)),
    notify,
    saved: () => saver.flush(),
    patch: latest.current.props.onPatchItem,
  });

  /** Uploads each image behind a placeholder, which its markdown then replaces. */
  const uploadImages = (files: File[]) => {
    for (const file of files) {
      const placeholder = uploadPlaceholder();
      const editor = editorRef.current;
      if (editor) editor.insertAtCursor(placeholder);
      else changeText(latest.current.title, latest.current.content + '\n\n' + placeholder);
      attachImageFile(file, file.name, id, EDITOR_IMAGE_MAX_W).then(
        (markdown) => changeText(latest.current.title, latest.current.content.replace(placeholder, markdown)),
        (error: unknown) => {
          changeText(latest.current.title, removePlaceholder(latest.current.content, placeholder));
          notify(error instanceof Error && error.message ? error.message : '이미지 첨부에 실패했습니다');
        },
      );
    }
  };

  /** Image files pasted or dropped on the frame outside the text (the editor takes its own). */
  const takeImages = (event: { preventDefault(): void }, files: File[]) => {
    if (isTodo) return;
    const images = files.filter((file) => isSupportedImageType(file.type));
    if (images.length === 0) return;
    event.preventDefault();
    uploadImages(images);
  };

  const organize = useOrganize({
    current: () => ({ title: latest.current.title, content: latest.current.content }),
    apply(nextTitle, nextContent) {
      changeText(nextTitle, nextContent);
      void saver.flush();
    },
    showMessage: (text) => setMessage({ text, timed: false }),
  });
  const closeOrganizeMenu = organize.closeMenu;

  const closeMenus = useCallback(() => {
    setHeadMenu(null);
    setSelectionMenu(null);
    closeOrganizeMenu();
  }, [closeOrganizeMenu]);
  const menuOpen = headMenu !== null || selectionMenu !== null || organize.menu !== null;
  useOutsidePress(menuOpen, '.board-editor-menu, .board-editor-menu-btn, .board-editor-organize', closeMenus);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    if (menuOpen) {
      closeMenus();
    } else if (popover) {
      setPopover(null);
    } else if (fullscreen) {
      props.onExitFullscreen?.();
    } else {
      close();
    }
  };

  const startFrameDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (fullscreen || event.button !== 0 || (event.target instanceof Element && event.target.closest(NO_FRAME_DRAG))) return;
    const frame = event.currentTarget;
    const start = { x: rect.x, y: rect.y, clientX: event.clientX, clientY: event.clientY };
    frame.setPointerCapture(event.pointerId);
    const move = (e: globalThis.PointerEvent) => {
      const z = latest.current.props.zoom;
      const { w, h } = latest.current.props.rect;
      const x = clamp(snapToGrid(start.x + (e.clientX - start.clientX) / z), 0, CANVAS_W - w / z);
      const y = clamp(snapToGrid(start.y + (e.clientY - start.clientY) / z), 0, CANVAS_H - h / z);
      latest.current.props.onFrameMove(id, x, y);
    };
    const end = () => {
      frame.removeEventListener('pointermove', move);
      frame.removeEventListener('pointerup', end);
      frame.removeEventListener('pointercancel', end);
    };
    frame.addEventListener('pointermove', move);
    frame.addEventListener('pointerup', end);
    frame.addEventListener('pointercancel', end);
  };

  const startResize = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const handle = event.currentTarget;
    const start = { w: rect.w, h: rect.h, clientX: event.clientX, clientY: event.clientY };
    handle.setPointerCapture(event.pointerId);
    const move = (e: globalThis.PointerEvent) => {
      const size = resizedEditor(start, e.clientX - start.clientX, e.clientY - start.clientY);
      latest.current.props.onFrameResize(id, size.w, size.h);
    };
    const end = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', end);
      handle.removeEventListener('pointercancel', end);
      latest.current.props.onResizeEnd(id);
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
  };

  const remove = async (button: HTMLElement) => {
    const box = button.getBoundingClientRect();
    if (await props.onDeleteItem(item, { x: box.left + box.width / 2, y: box.top })) saver.drop();
  };

  const copyContent = async () => {
    setHeadMenu(null);
    if (await copyText(latest.current.content)) setCopied(true);
  };

  const currentJob = (): MemoJob => ({ title: latest.current.title.trim(), content: latest.current.content });
  const startPrint = () => {
    setHeadMenu(null);
    setPrintJob(currentJob());
  };
  const startImage = () => {
    setHeadMenu(null);
    setMessage(null);
    setImageJob(currentJob());
  };

  // The print layout is in place from the next frame on; it stays until the next job or the editor closes,
  // as the engine draws the print only once the dialog is accepted.
  useEffect(() => {
    if (!printJob) return;
    const frame = requestAnimationFrame(() => void printPage());
    return () => cancelAnimationFrame(frame);
  }, [printJob]);

  // One image job at a time; a new job or the editor closing stops the one running at its next step.
  useEffect(() => {
    if (!imageJob) return;
    let wanted = true;
    const frame = requestAnimationFrame(() => {
      const layout = shotRef.current;
      if (!layout) return;
      exportImage(layout, imageFileName(imageJob.title), () => wanted).then(
        () => wanted && setImageJob(null),
        (error: unknown) => {
          if (!wanted) return;
          setMessage({ text: `이미지 저장 실패: ${errorText(error)}`, timed: false });
          setImageJob(null);
        },
      );
    });
    return () => {
      wanted = false;
      cancelAnimationFrame(frame);
    };
  }, [imageJob]);

  const addTypedEntry = () => {
    if (!newEntry.trim()) return;
    changeEntries(addEntryOnTop(entries, newEntry));
    setNewEntry('');
  };

  const style = {
    left: rect.x,
    top: rect.y,
    width: rect.w,
    height: rect.h,
    transform: `scale(${1 / zoom})`,
    '--board-accent': accent,
  } as CSSProperties;

  return (
    <div
      ref={frameRef}
      className={`board-editor board-card-editor ${item.kind}${fullscreen ? ' fullscreen' : ''}`}
      style={style}
      data-editor-id={id}
      onPointerDownCapture={() => props.onBringToFront(id)}
      onPointerDown={startFrameDrag}
      onKeyDown={onKeyDown}
      onPaste={(event) => takeImages(event, imageFilesOf(event.clipboardData.items))}
      onDragOver={(event) => {
        if (!isTodo && event.dataTransfer.types.includes('Files')) event.preventDefault();
      }}
      onDrop={(event) => takeImages(event, Array.from(event.dataTransfer.files))}
    >
      <div className="board-editor-head">
        <span className="board-editor-grip">
          <GripVertical size={14} />
        </span>
        {isTodo ? (
          <>
            <label className="board-editor-due">
              마감
              <DateField
                value={item.due_date ?? ''}
                onChange={(date) => {
                  dueDate.current = date;
                  setMessage((shown) => (shown?.text === DATE_NOT_TAKEN ? null : shown));
                  void sendDueDate();
                }}
                onRejected={notify}
              />
            </label>
            <span className="board-editor-head-space" />
          </>
        ) : (
          <input
            className="board-editor-title"
            placeholder="제목"
            autoFocus
            value={title}
            onChange={(event) => changeText(event.currentTarget.value, content)}
            onKeyDown={(event) => {
              // The next field is the text, not the buttons of the head.
              if (event.key !== 'Tab' || event.shiftKey || event.nativeEvent.isComposing || !editorRef.current) return;
              event.preventDefault();
              editorRef.current.focus(0);
            }}
          />
        )}
        <button
          type="button"
          className={item.favorite ? 'board-editor-star on' : 'board-editor-star'}
          title={item.favorite ? '즐겨찾기 해제' : '즐겨찾기 추가'}
          onClick={() => void props.onPatchItem(id, { favorite: !item.favorite })}
        >
          <Star size={15} />
        </button>
        <button
          type="button"
          className="board-editor-menu-btn"
          onClick={(event) => {
            const box = event.currentTarget.getBoundingClientRect();
            organize.closeMenu();
            setHeadMenu(headMenu ? null : { left: clamp(box.right - MENU_W, 8, window.innerWidth - MENU_W - 8), top: box.bottom });
          }}
        >
          {copied ? '복사됨' : '복사/인쇄'}
        </button>
        {!isTodo && (
          <button
            type="button"
            className="board-editor-organize"
            title="AI 정리 — 과도한 요약 없이 문맥에 따라 내용을 정리합니다 (요약지침이 있으면 선택 메뉴)"
            disabled={organize.running || !content.trim()}
            onClick={(event) => {
              setHeadMenu(null);
              organize.fromButton(event.currentTarget);
            }}
          >
            {organize.running ? <Loader2 size={13} className="live-search-spinner" /> : <Sparkles size={13} />}
            요약
          </button>
        )}
        {!isTodo && (
          <button
            type="button"
            className={dictation.listening ? 'board-editor-voice-btn recording' : 'board-editor-voice-btn'}
            title={dictation.listening ? '음성 입력 중 — 클릭하면 일시정지' : '음성 입력 — 커서 위치에 받아쓰기'}
            onClick={() => void dictation.click()}
          >
            음성
          </button>
        )}
        {!isTodo && props.onGenerateTodo && (
          <button
            type="button"
            className="board-editor-generate"
            title="메모 내용으로 할 일 카드를 만들어 연결선으로 잇는다 (미리보기 후 적용)"
            onClick={() => {
              const text = latest.current.content.trim();
              if (text) props.onGenerateTodo!(id, text);
              else setMessage({ text: '본문이 비어 있습니다', timed: false });
            }}
          >
            할일 생성
          </button>
        )}
        <button type="button" className="board-editor-delete" onClick={(event) => void remove(event.currentTarget)}>
          <Trash2 size={14} />
          삭제
        </button>
        {!fullscreen && (
          <button type="button" className="board-editor-close" title="닫기" onClick={close}>
            <X size={16} />
          </button>
        )}
      </div>
      {isTodo ? (
        <div className="board-editor-todo">
          {props.getLinkedMemos && (
            <button
              type="button"
              className="board-editor-generate"
              title="연결된 메모 내용으로 할 일 항목을 자동 생성 (미리보기 후 적용)"
              onClick={() => void linkedTodos.start(props.getLinkedMemos!(id))}
            >
              할일 자동 생성
            </button>
          )}
          <AutoGrowTextarea
            className="board-editor-new-entry"
            placeholder="할 일 추가... (Enter: 추가, Shift+Enter: 줄바꿈)"
            autoFocus
            value={newEntry}
            onChange={(event) => setNewEntry(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
              event.preventDefault();
              addTypedEntry();
            }}
          />
          <ul className="board-editor-entries">
            {entries.map((entry, index) => (
              <li key={index} className={entry.checked ? 'done' : undefined}>
                <input
                  type="checkbox"
                  aria-label={entryCheckName(entry.text)}
                  checked={entry.checked}
                  onChange={() => changeEntries(toggleEntry(entries, index))}
                />
                <AutoGrowTextarea
                  placeholder="할 일"
                  value={entry.text}
                  onChange={(event) => {
                    const text = event.currentTarget.value;
                    changeEntries(entries.map((e, i) => (i === index ? { ...e, text } : e)));
                  }}
                  onKeyDown={(event) => {
                    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
                    event.preventDefault();
                    event.currentTarget.blur();
                  }}
                />
                <button type="button" title="항목 삭제" onClick={() => changeEntries(entries.filter((_, i) => i !== index))}>
                  <X size={13} />
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : (
        <div className="board-editor-memo">
          <MarkdownEditor
            ref={editorRef}
            className="task-detail-content md-live"
            placeholder="메모 내용..."
            value={content}
            highlightTerms={highlightTerms}
            onChange={(text) => changeText(latest.current.title, text)}
            isImageFile={(file) => isSupportedImageType(file.type)}
            onImageFiles={uploadImages}
            onImageDelete={(url) => removedImages.current.add(url)}
            describeImage={getImageDescription}
            onSearchTrigger={props.onManualSearch ? (pos) => latest.current.props.onManualSearch?.(id, pos) : undefined}
            onClick={clickEditor}
            onContextMenu={(point) =>
              setSelectionMenu({
                left: clamp(point.x, 8, window.innerWidth - 158),
                top: clamp(point.y, 8, window.innerHeight - 108),
              })
            }
          />
          <SearchCardChips cards={chips} onOpen={openPopover} />
          {popover && <SearchCardPopover popover={popover} />}
        </div>
      )}
      {resizable && <div className="board-editor-resize" title="드래그하여 상세보기 크기 조절" onPointerDown={startResize} />}
      {headMenu && (
        <FloatingMenu place={headMenu}>
          <button type="button" title="메모 내용을 클립보드로 복사" onClick={() => void copyContent()}>
            복사
          </button>
          <button type="button" title="제목과 본문을 PNG 이미지로 저장" onClick={startImage}>
            이미지 저장
          </button>
          <button type="button" title="제목과 본문을 시스템 인쇄 대화상자로 인쇄" onClick={startPrint}>
            인쇄
          </button>
        </FloatingMenu>
      )}
      {message && <div className="board-editor-message">{message.text}</div>}
      {linkedTodos.preview && (
        <TodoPreviewModal
          result={linkedTodos.preview.result}
          error={linkedTodos.preview.error}
          showTitle={false}
          onApply={(_title, kept) => {
            linkedTodos.close();
            changeEntries([...latest.current.entries, ...kept.map((text) => ({ text, checked: false }))]);
          }}
          onClose={linkedTodos.close}
          container={frameRef.current?.closest('.task-view') ?? document.body}
        />
      )}
      {printJob && <MemoPrintLayout job={printJob} />}
      {imageJob && <MemoShotLayout job={imageJob} layoutRef={shotRef} />}
      {organize.menu && (
        <FloatingMenu place={organize.menu.place} className="board-card-menu board-organize-menu">
          <button type="button" title="기본 지침으로 정리" onClick={() => void organize.run(null)}>
            기본 지침
          </button>
          {organize.menu.presets.map((preset) => (
            <button key={preset.id} type="button" title={preset.instruction} onClick={() => void organize.run(preset.instruction)}>
              {preset.title}
            </button>
          ))}
        </FloatingMenu>
      )}
      {organize.preview && (
        <OrganizePreview
          preview={organize.preview}
          onApply={organize.apply}
          onClose={organize.closePreview}
          container={frameRef.current?.closest('.task-view') ?? document.body}
        />
      )}
      {selectionMenu && (
        <FloatingMenu place={selectionMenu} className="board-card-menu board-selection-menu">
          <button
            type="button"
            onClick={() => {
              void copyText(editorRef.current?.getSelection().text ?? '');
              setSelectionMenu(null);
            }}
          >
            복사
          </button>
          <button
            type="button"
            onClick={() => {
              const editor = editorRef.current;
              void copyText(editor?.getSelection().text ?? '');
              editor?.insertAtCursor('');
              editor?.focus();
              setSelectionMenu(null);
            }}
          >
            자르기
          </button>
          <button
            type="button"
            disabled={organize.running}
            onClick={(event) => {
              const editor = editorRef.current;
              setSelectionMenu(null);
              if (editor) organize.fromSelection(event.currentTarget, editor.getSelection(), () => editor.focus());
            }}
          >
            AI 요정
          </button>
        </FloatingMenu>
      )}
    </div>
  );
}
