// Dragging folders in the sidebar. Holding a dragged folder over a row for
// one second makes that row the nest target (drop = move inside it); a drop
// on a root row before that reorders the roots. A folder never enters itself
// or anything below it.
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { isSelfOrDescendant, type FolderTree } from '../../board/folderTree';
import type { Project } from '../../data/dataApi';

export const NEST_DELAY_MS = 1000;
const DRAG_TYPE = 'application/x-nilk-folder';

export interface FolderDropHandlers {
  /** Move the dragged folder inside `target`. */
  nest(dragged: Project, target: Project): void;
  /** Move the dragged folder to `index` among the roots. */
  reorder(dragged: Project, index: number): void;
}

export interface RowDragProps {
  draggable: boolean;
  onDragStart(event: DragEvent): void;
  onDragOver(event: DragEvent): void;
  onDragLeave(event: DragEvent): void;
  onDrop(event: DragEvent): void;
  onDragEnd(): void;
}

export function useFolderDrag(tree: FolderTree<Project>, handlers: FolderDropHandlers) {
  const [dragged, setDragged] = useState<Project | null>(null);
  const [lineAt, setLineAt] = useState<number | 'end' | null>(null);
  const [nestTarget, setNestTarget] = useState<number | null>(null);
  // The handlers read the latest values between renders; dragover fires many times a second.
  const live = useRef({ dragged, nestTarget, tree, handlers });
  live.current = { dragged, nestTarget, tree, handlers };
  const timer = useRef<{ id: number; handle: ReturnType<typeof setTimeout> } | null>(null);

  const stopTimer = () => {
    if (timer.current) clearTimeout(timer.current.handle);
    timer.current = null;
  };
  useEffect(() => stopTimer, []);

  const end = () => {
    stopTimer();
    setDragged(null);
    setLineAt(null);
    setNestTarget(null);
  };

  const isRoot = (folder: Project) => live.current.tree.roots.some((root) => root.id === folder.id);

  const rowProps = (folder: Project): RowDragProps => ({
    draggable: folder.status === 'active',
    onDragStart(event) {
      event.dataTransfer.setData(DRAG_TYPE, String(folder.id));
      event.dataTransfer.effectAllowed = 'move';
      setDragged(folder);
    },
    onDragOver(event) {
      const { dragged: moving, nestTarget: target, tree: shown } = live.current;
      if (!moving || isSelfOrDescendant(shown, moving.id, folder.id)) return;
      if (target !== null && target !== folder.id) setNestTarget(null);
      const current = target === folder.id ? folder.id : null;
      if (current === null && timer.current?.id !== folder.id) {
        stopTimer();
        timer.current = {
          id: folder.id,
          handle: setTimeout(() => {
            timer.current = null;
            setNestTarget(folder.id);
            setLineAt((line) => (line === folder.id ? null : line));
          }, NEST_DELAY_MS),
        };
      }
      const root = isRoot(folder);
      if (root || current !== null) {
        event.preventDefault();
        event.dataTransfer.dropEffect = 'move';
      }
      setLineAt(root && current === null ? folder.id : null);
    },
    onDragLeave(event) {
      if (event.currentTarget.contains(event.relatedTarget as Node | null)) return;
      if (timer.current?.id === folder.id) stopTimer();
      setLineAt((line) => (line === folder.id ? null : line));
      setNestTarget((target) => (target === folder.id ? null : target));
    },
    onDrop(event) {
      const { dragged: moving, nestTarget: target, tree: shown, handlers: on } = live.current;
      event.preventDefault();
      if (moving && !isSelfOrDescendant(shown, moving.id, folder.id)) {
        if (target === folder.id) on.nest(moving, folder);
        else if (isRoot(folder)) on.reorder(moving, shown.roots.findIndex((root) => root.id === folder.id));
      }
      end();
    },
    onDragEnd: end,
  });

  const endZoneProps = {
    onDragOver(event: DragEvent) {
      if (!live.current.dragged) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      setLineAt('end');
    },
    onDragLeave() {
      setLineAt((line) => (line === 'end' ? null : line));
    },
    onDrop(event: DragEvent) {
      const { dragged: moving, tree: shown, handlers: on } = live.current;
      event.preventDefault();
      if (moving) on.reorder(moving, shown.roots.length);
      end();
    },
  };

  return { dragging: dragged !== null, draggedId: dragged?.id ?? null, lineAt, nestTarget, rowProps, endZoneProps };
}
