// One memo or to-do on a full screen. Changes save two seconds after the last
// edit, on leaving and by the save button; a card made from the list and left
// blank is deleted again when the user leaves.
import { CircleCheck, Eye, EyeOff, FileText, ImagePlus, Pencil, Plus, Square, SquareCheck, Trash2, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { entryCheckName } from '../board/cardDisplay';
import { DATE_NOT_TAKEN, DateField } from '../controls/DateField';
import { isChecklistDone, parseChecklist, serializeChecklist, type ChecklistEntry } from '../data/checklist';
import { isSupportedImageType } from '../attachments';
import { dataApi, type ItemFields, type ProjectItem } from '../data/dataApi';
import { MarkdownView } from '../editor/MarkdownView';
import { MobileHeader, tintStyle } from './MobileHeader';
import { confirmNative } from './nativeConfirm';
import { usePhotoUploads, type ContentAccess } from './photoUploads';
import { insertTabInTextarea, isBlankFresh, isNoteDirty, type NoteDraft } from './noteState';

export const AUTOSAVE_MS = 2000;

const supportedImages = (files: FileList | null) => [...(files ?? [])].filter((file) => isSupportedImageType(file.type));

const allowFileDrag = (event: DragEvent) => {
  if (event.dataTransfer.types.includes('Files')) event.preventDefault();
};

export interface MobileNoteEditorProps {
  itemId: number;
  /** The folder colour. */
  accent?: string;
  /** The list screen has just made this item. */
  fresh: boolean;
  onBack(): void;
  onError(error: unknown): void;
  /** A message reported through `onError` whose cause is gone. */
  onErrorGone?(text: string): void;
}

export function MobileNoteEditor({ itemId, accent, fresh, onBack, onError, onErrorGone }: MobileNoteEditorProps) {
  const [item, setItem] = useState<ProjectItem | null>(null);
  const [editing, setEditing] = useState(fresh);
  const [title, setTitle] = useState('');
  const [content, setContent] = useState('');
  const [startDate, setStartDate] = useState('');
  const [dueDate, setDueDate] = useState('');
  const [addLine, setAddLine] = useState('');
  const [saving, setSaving] = useState(false);
  // Once set, nothing is saved any more.
  const deleted = useRef(false);
  // Leaving was already handled (back button or delete): the unmount does nothing more.
  const left = useRef(false);
  const leaveTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const draft: NoteDraft = { item, title, content, startDate, dueDate, addLine };
  // Timers and the unmount read the newest typed state.
  const latest = useRef(draft);
  latest.current = draft;
  const dirty = isNoteDirty(draft);
  const textArea = useRef<HTMLTextAreaElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  // Uploads answer into the newest content, also once the screen has gone.
  const contentAccess = useMemo<ContentAccess>(
    () => ({
      get: () => latest.current.content,
      set: (text) => {
        latest.current = { ...latest.current, content: text };
        setContent(text);
      },
    }),
    [],
  );
  const photos = usePhotoUploads(itemId, contentAccess, onError);

  useEffect(() => {
    let live = true;
    dataApi.getProjectItem(itemId).then(
      (loaded) => {
        if (!live) return;
        setItem(loaded);
        setTitle(loaded.title);
        setContent(loaded.content);
        setStartDate(loaded.start_date ?? '');
        setDueDate(loaded.due_date ?? '');
      },
      (error: unknown) => live && onError(error),
    );
    return () => {
      live = false;
    };
  }, [itemId, onError]);

  /** Answers whether the state is stored (or there was nothing to store). */
  const save = useCallback(
    async (contentToSave?: string): Promise<boolean> => {
      const state = latest.current;
      if (!state.item || deleted.current) return true;
      if (!isNoteDirty(state) && contentToSave === undefined) return true;
      const patch: ItemFields = { title: state.title, content: contentToSave ?? state.content };
      if (state.item.kind === 'todo') {
        patch.start_date = state.startDate || null;
        patch.due_date = state.dueDate || null;
      }
      setSaving(true);
      try {
        setItem(await dataApi.updateProjectItem(state.item.id, patch));
        return true;
      } catch (error) {
        onError(error);
        return false;
      } finally {
        setSaving(false);
      }
    },
    [onError],
  );

  const deleteSilently = useCallback(async () => {
    deleted.current = true;
    try {
      await dataApi.deleteProjectItem(itemId);
    } catch (error) {
      onError(error);
    }
  }, [itemId, onError]);

  useEffect(() => {
    if (!dirty) return;
    const timer = setTimeout(() => void save(), AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [dirty, title, content, startDate, dueDate, save]);

  // Leaving without the back button (the platform's back). The work waits one
  // turn: a development double mount unmounts and mounts again at once, and
  // the second mount calls it off, so a new note is never deleted by it.
  useEffect(() => {
    clearTimeout(leaveTimer.current);
    return () => {
      leaveTimer.current = setTimeout(() => {
        if (left.current) return;
        left.current = true;
        if (isBlankFresh(fresh, latest.current)) void deleteSilently();
        // Uploads still running are finished first, so their images, not their placeholders, are stored.
        else void photos.settled().then(() => save());
      }, 0);
    };
  }, [fresh, save, deleteSilently, photos]);

  const back = async () => {
    left.current = true;
    await photos.settled();
    const state = latest.current;
    if (isBlankFresh(fresh, state)) {
      await deleteSilently();
      onBack();
      return;
    }
    let stored: boolean;
    const entry = state.addLine.trim();
    if (state.item?.kind === 'todo' && entry) {
      const next = serializeChecklist([...parseChecklist(state.content), { checked: false, text: entry }]);
      setAddLine('');
      setContent(next);
      if (state.item.completed) dataApi.updateProjectItem(state.item.id, { completed: false }).catch(onError);
      stored = await save(next);
    } else {
      stored = await save();
    }
    // A failed save keeps the screen, so the typed text is not lost.
    if (stored) onBack();
    else left.current = false;
  };

  const update = (patch: ItemFields) => {
    if (!item) return;
    dataApi.updateProjectItem(item.id, patch).then(
      (updated) => setItem((current) => (current ? { ...current, completed: updated.completed, hidden: updated.hidden } : updated)),
      onError,
    );
  };

  // A date left half typed is not taken: the banner says so, until a whole date is taken.
  const rejectDate = (reason: string) => onError(new Error(reason));
  /** Takes a chosen date; also into the newest state, which a leave by unmounting saves. */
  const takeDate = (key: 'startDate' | 'dueDate', set: (date: string) => void) => (date: string) => {
    latest.current = { ...latest.current, [key]: date };
    set(date);
    onErrorGone?.(DATE_NOT_TAKEN);
  };

  const remove = async () => {
    if (!(await confirmNative('이 항목을 삭제할까요?'))) return;
    deleted.current = true;
    left.current = true;
    try {
      await dataApi.deleteProjectItem(itemId);
      onBack();
    } catch (error) {
      deleted.current = false;
      left.current = false;
      onError(error);
    }
  };

  if (!item) {
    return (
      <>
        <MobileHeader title="항목" onBack={onBack} />
        <p className="m-empty">항목을 찾을 수 없습니다</p>
      </>
    );
  }

  const isTodo = item.kind === 'todo';
  const entries = isTodo ? parseChecklist(content) : [];

  const changeEntries = (next: ChecklistEntry[]) => {
    setContent(serializeChecklist(next));
    const done = isChecklistDone(next);
    if (done !== item.completed) update({ completed: done });
  };

  const addEntry = () => {
    const text = addLine.trim();
    if (!text) return;
    changeEntries([...entries, { checked: false, text }]);
    setAddLine('');
  };

  const actions = (
    <>
      {isTodo && (
        <button
          type="button"
          className={`m-icon-button m-complete${item.completed ? ' on' : ''}`}
          title="완료 토글"
          onClick={() => update({ completed: !item.completed })}
        >
          <CircleCheck size={20} />
        </button>
      )}
      <button
        type="button"
        className="m-icon-button m-hide"
        title={item.hidden ? '숨김 해제' : '숨김'}
        onClick={() => update({ hidden: !item.hidden })}
      >
        {item.hidden ? <Eye size={20} /> : <EyeOff size={20} />}
      </button>
      {!isTodo && editing && (
        <button type="button" className="m-icon-button m-photo" title="사진 첨부" onClick={() => fileInput.current?.click()}>
          <ImagePlus size={20} />
        </button>
      )}
      {!isTodo && (
        <button
          type="button"
          className="m-icon-button m-mode"
          title={editing ? '보기' : '편집'}
          onClick={() => setEditing((on) => !on)}
        >
          {editing ? <FileText size={20} /> : <Pencil size={20} />}
        </button>
      )}
      <button type="button" className="m-icon-button m-danger" title="삭제" onClick={() => void remove()}>
        <Trash2 size={20} />
      </button>
    </>
  );

  const saveButton = (
    <button type="button" className="m-save" disabled={!dirty || saving} onClick={() => void save()}>
      {saving ? '저장 중...' : dirty ? '저장' : '저장됨'}
    </button>
  );

  const titleInput = (
    <input
      className="m-note-title"
      placeholder="제목"
      autoFocus={fresh}
      value={title}
      onChange={(event) => setTitle(event.target.value)}
    />
  );

  return (
    <>
      <MobileHeader title={isTodo ? '할일' : '메모'} titleColor={accent} accent onBack={() => void back()} actions={actions} />
      <div className="m-scroll m-note m-tinted-soft" style={tintStyle(accent)} data-kind={item.kind}>
        {isTodo ? (
          <>
            {titleInput}
            <div className="m-dates">
              <label>
                <span>시작</span>
                <DateField value={startDate} onChange={takeDate('startDate', setStartDate)} onRejected={rejectDate} />
              </label>
              <label>
                <span>마감</span>
                <DateField value={dueDate} onChange={takeDate('dueDate', setDueDate)} onRejected={rejectDate} />
              </label>
            </div>
            <div className="m-checklist">
              {entries.map((entry, index) => (
                <div key={index} className={`m-check-entry${entry.checked ? ' checked' : ''}`}>
                  <button
                    type="button"
                    className="m-check-box"
                    aria-label={entryCheckName(entry.text)}
                    aria-pressed={entry.checked}
                    onClick={() => changeEntries(entries.map((e, i) => (i === index ? { ...e, checked: !e.checked } : e)))}
                  >
                    {entry.checked ? <SquareCheck size={22} /> : <Square size={22} />}
                  </button>
                  <input
                    placeholder="할 일"
                    value={entry.text}
                    onChange={(event) =>
                      changeEntries(entries.map((e, i) => (i === index ? { ...e, text: event.target.value } : e)))
                    }
                  />
                  <button
                    type="button"
                    className="m-icon-button"
                    title="항목 삭제"
                    onClick={() => changeEntries(entries.filter((_, i) => i !== index))}
                  >
                    <X size={18} />
                  </button>
                </div>
              ))}
              <div className="m-check-add">
                <Plus size={18} />
                <input
                  placeholder="할 일 추가... (Enter)"
                  value={addLine}
                  onChange={(event) => setAddLine(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' && !event.nativeEvent.isComposing) addEntry();
                  }}
                />
              </div>
            </div>
            {saveButton}
          </>
        ) : editing ? (
          <>
            {titleInput}
            <textarea
              ref={textArea}
              className="m-note-text"
              placeholder="내용 (마크다운 지원)"
              value={content}
              onChange={(event) => setContent(event.target.value)}
              onKeyDown={(event) => insertTabInTextarea(event, setContent)}
              onPaste={(event) => {
                const files = supportedImages(event.clipboardData.files);
                if (files.length === 0) return;
                event.preventDefault();
                photos.attach(files, event.currentTarget);
              }}
              onDragOver={allowFileDrag}
              onDrop={(event) => {
                const files = supportedImages(event.dataTransfer.files);
                if (files.length === 0) return;
                event.preventDefault();
                photos.attach(files, event.currentTarget);
              }}
            />
            <input
              ref={fileInput}
              type="file"
              accept="image/*"
              multiple
              hidden
              onChange={(event) => {
                photos.attach(supportedImages(event.target.files), textArea.current);
                event.target.value = '';
              }}
            />
            {saveButton}
          </>
        ) : (
          <>
            <h2 className="m-note-view-title">{title || '(제목 없음)'}</h2>
            {content ? (
              <MarkdownView text={content} className="m-note-view" />
            ) : (
              <p className="m-empty">내용이 없습니다. 연필 아이콘으로 편집하세요.</p>
            )}
          </>
        )}
      </div>
    </>
  );
}
