// The line above a folder's board: its name, renamed in place. The frame keys
// it by the folder, so choosing another folder ends any editing.
import { useEffect, useRef, useState } from 'react';
import { dataApi, type Project } from '../data/dataApi';
import { EmojiPicker } from './emoji/EmojiPicker';
import { EmojiText } from './emoji/EmojiText';
import { showErrorToast } from './errorToast';
import { insertIntoInput } from './insertIntoInput';

interface FolderHeaderProps {
  folder: Project;
  /** Called after a saved rename. */
  onRenamed(): void;
}

export function FolderHeader({ folder, onRenamed }: FolderHeaderProps) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(folder.name);
  const input = useRef<HTMLInputElement>(null);
  const cancelled = useRef(false);

  useEffect(() => {
    if (!editing || !input.current) return;
    const field = input.current;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, [editing]);

  const startEditing = (text = folder.name) => {
    cancelled.current = false;
    setDraft(text);
    setEditing(true);
  };

  // While editing the emoji goes in at the caret; otherwise the input opens
  // with its caret at the end, where the emoji goes.
  const pickEmoji = (emoji: string) => {
    if (!editing) {
      startEditing(folder.name + emoji);
      return;
    }
    const next = insertIntoInput(input.current, emoji);
    if (next !== undefined) setDraft(next);
  };

  const finish = () => {
    setEditing(false);
    const name = draft.trim();
    if (cancelled.current || name === '' || name === folder.name) return;
    dataApi
      .updateProject(folder.id, { name })
      .then(onRenamed)
      .catch(showErrorToast);
  };

  return (
    <div className="task-main-header">
      {editing ? (
        <input
          ref={input}
          className="task-project-title editing"
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onBlur={finish}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
              event.currentTarget.blur();
            } else if (event.key === 'Escape') {
              cancelled.current = true;
              setDraft(folder.name);
              event.currentTarget.blur();
            }
          }}
        />
      ) : (
        <button type="button" className="task-project-title" title="클릭하여 이름 수정" onClick={() => startEditing()}>
          <EmojiText text={folder.name} />
        </button>
      )}
      <EmojiPicker size={16} title="제목에 이모지 삽입" onPick={pickEmoji} />
    </div>
  );
}
