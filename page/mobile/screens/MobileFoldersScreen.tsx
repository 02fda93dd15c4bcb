// The folder list: an indented tree of the active folders, an add line, and
// deletion behind one or two native confirmations.
import { ChevronRight, FolderPlus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { dataApi, type Project } from '../../data/dataApi';
import { EmojiText } from '../../shell/emoji/EmojiText';
import { itemLossQuestion } from '../../shell/sidebar/deleteFolder';
import { flattenFolderTree, folderCountLine } from '../folderTree';
import type { MobileNavigation } from '../MobileApp';
import { MobileHeader, tintStyle } from '../MobileHeader';
import { confirmNative } from '../nativeConfirm';

export interface MobileFoldersScreenProps {
  folders: Project[];
  colors: Map<number, string>;
  nav: MobileNavigation;
  reload(): void;
}

/** Asks once, and a second time when the folder holds items; deletes only after every yes. */
export async function deleteFolderConfirmed(folder: Pick<Project, 'id' | 'name'>): Promise<boolean> {
  if (!(await confirmNative(`'${folder.name}' 폴더와 안의 메모가 모두 삭제됩니다. 계속할까요?`))) return false;
  const counts = await dataApi.countProjectItemsDeep(folder.id);
  const question = itemLossQuestion(counts.todo_count, counts.memo_count);
  if (question !== null && !(await confirmNative(question))) return false;
  await dataApi.deleteProject(folder.id);
  return true;
}

export function MobileFoldersScreen({ folders, colors, nav, reload }: MobileFoldersScreenProps) {
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const rows = flattenFolderTree(folders);

  const create = () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    dataApi.createProject({ name: trimmed }).then(() => {
      setName('');
      setAdding(false);
      reload();
    }, nav.onError);
  };

  const remove = (folder: Project) => {
    deleteFolderConfirmed(folder).then((deleted) => deleted && reload(), nav.onError);
  };

  return (
    <>
      <MobileHeader
        title="폴더"
        actions={
          <button type="button" className="m-icon-button" title="폴더 추가" onClick={() => setAdding((open) => !open)}>
            <FolderPlus size={20} />
          </button>
        }
      />
      {adding && (
        <div className="m-add-line">
          <input
            autoFocus
            placeholder="새 폴더 이름"
            value={name}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter' && !event.nativeEvent.isComposing) create();
            }}
          />
          <button type="button" disabled={!name.trim()} onClick={create}>
            추가
          </button>
        </div>
      )}
      <div className="m-scroll m-list">
        {rows.length === 0 && <p className="m-empty">폴더가 없습니다</p>}
        {rows.map(({ project, depth }) => {
          const color = colors.get(project.id);
          const counts = folderCountLine(project);
          return (
            <div
              key={project.id}
              className="m-row m-folder-row m-tinted"
              style={{ ...tintStyle(color), paddingLeft: 14 + 18 * depth }}
              data-folder-id={project.id}
              onClick={() => nav.openFolder(project.id)}
            >
              <span className="m-color-square" style={{ background: color }} />
              <div className="m-row-text">
                <div className="m-row-title" style={{ color }}>
                  <EmojiText text={project.name} />
                </div>
                {counts && <div className="m-row-sub">{counts}</div>}
              </div>
              <button
                type="button"
                className="m-icon-button m-danger"
                title="삭제"
                onClick={(event) => {
                  event.stopPropagation();
                  remove(project);
                }}
              >
                <Trash2 size={18} />
              </button>
              <ChevronRight size={18} className="m-arrow" />
            </div>
          );
        })}
      </div>
    </>
  );
}
