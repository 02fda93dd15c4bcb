// Text and markdown files dropped on the board become memos at the drop
// point, cascading; the overlay shows while files that are not images are
// held over the board, and a notice tells the outcome for five seconds.
import { useCallback, useEffect, useRef, useState, type DragEvent } from 'react';
import type { ProjectItem } from '../data/dataApi';
import type { CardKind } from './boardProps';
import { cascadePosition, decodeUtf8, importNotice, isImportableFile, parseImportedText, planImport, type ImportCounts } from './fileImport';
import type { Point } from './geometry';

const NOTICE_MS = 5000;

export interface FileDropContext {
  /** The canvas point under the pointer; null where cards are not placed by pointer (the list mode). */
  dropPoint(clientX: number, clientY: number): Point | null;
  createItem(kind: CardKind, title: string, position?: Point, content?: string): Promise<ProjectItem | null>;
}

const hasFiles = (event: DragEvent) => [...event.dataTransfer.items].some((item) => item.kind === 'file');

export function useFileDrop(context: FileDropContext) {
  const [overlay, setOverlay] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const depth = useRef(0);
  const latest = useRef(context);
  latest.current = context;

  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const onDragEnter = useCallback((event: DragEvent) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    depth.current += 1;
    if ([...event.dataTransfer.items].some((item) => item.kind === 'file' && !item.type.startsWith('image/'))) setOverlay(true);
  }, []);

  const onDragOver = useCallback((event: DragEvent) => {
    if (hasFiles(event)) event.preventDefault();
  }, []);

  const onDragLeave = useCallback(() => {
    depth.current = Math.max(0, depth.current - 1);
    if (depth.current === 0) setOverlay(false);
  }, []);

  const onDrop = useCallback((event: DragEvent) => {
    depth.current = 0;
    setOverlay(false);
    if (event.defaultPrevented || (event.target instanceof Element && event.target.closest('.board-editor'))) return;
    const files = [...event.dataTransfer.files].filter((file) => isImportableFile(file.name));
    if (files.length === 0) return;
    event.preventDefault();
    const point = latest.current.dropPoint(event.clientX, event.clientY);
    void importFiles(files, point).then((counts) => setNotice(importNotice(counts)));
  }, []);

  /** One file after the other: a drop of many never floods the database, and the board stays responsive between them. */
  async function importFiles(files: File[], point: Point | null): Promise<ImportCounts> {
    const plan = planImport(files);
    const counts: ImportCounts = { added: 0, tooLarge: plan.tooLarge, overLimit: plan.overLimit, notUtf8: 0, failed: 0 };
    for (const [index, file] of plan.accepted.entries()) {
      try {
        const text = decodeUtf8(await file.arrayBuffer());
        if (text === null) {
          counts.notUtf8 += 1;
          continue;
        }
        const { title, content } = parseImportedText(file.name, text);
        const created = await latest.current.createItem('memo', title, point ? cascadePosition(point, index) : undefined, content);
        if (created) counts.added += 1;
        else counts.failed += 1;
      } catch {
        // An unreadable entry (a dropped folder) or a refused insert.
        counts.failed += 1;
      }
    }
    return counts;
  }

  return { overlay, notice, handlers: { onDragEnter, onDragOver, onDragLeave, onDrop } };
}
