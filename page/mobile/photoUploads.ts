// Photos attached in the mobile note editor. Each upload puts a placeholder
// at the caret, and the stored image's markdown replaces it once the upload
// answers. Uploads still running when the screen goes are finished and
// applied before the leaving save, so no placeholder stays in the note.
import { useCallback, useMemo, useRef } from 'react';
import { attachImageFile } from '../attachments';

const placeholderText = () => `[이미지 업로드 중… ${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}]`;

export interface PhotoUploads {
  /** Attaches the files at the text area's selection (the whole content's end without one). */
  attach(files: readonly File[], area: HTMLTextAreaElement | null): void;
  /** Resolves once every upload started so far has settled. */
  settled(): Promise<void>;
}

/** The newest content, read and written also after the screen has gone. */
export interface ContentAccess {
  get(): string;
  set(text: string): void;
}

export function usePhotoUploads(itemId: number, content: ContentAccess, onError: (error: unknown) => void): PhotoUploads {
  const pending = useRef(new Set<Promise<void>>());

  const replace = useCallback((from: string, to: string) => content.set(content.get().replace(from, to)), [content]);

  const attach = useCallback(
    (files: readonly File[], area: HTMLTextAreaElement | null) => {
      for (const file of files) {
        const placeholder = placeholderText();
        const text = content.get();
        const start = area?.selectionStart ?? text.length;
        const end = area?.selectionEnd ?? text.length;
        content.set(`${text.slice(0, start)}${placeholder}${text.slice(end)}`);
        if (area) requestAnimationFrame(() => area.setSelectionRange(start + placeholder.length, start + placeholder.length));
        const upload = attachImageFile(file, file.name, itemId).then(
          (markdown) => replace(placeholder, markdown),
          (error: unknown) => {
            replace(placeholder, '');
            onError(error);
          },
        );
        pending.current.add(upload);
        void upload.finally(() => pending.current.delete(upload));
      }
    },
    [itemId, content, replace, onError],
  );

  const settled = useCallback(async () => {
    await Promise.allSettled([...pending.current]);
  }, []);

  return useMemo(() => ({ attach, settled }), [attach, settled]);
}
