// Image files pasted or dropped into the editor go to the host (which stores
// them and inserts their markdown); everything else is left to the editor.
import { EditorView } from '@codemirror/view';

export interface ImageFileHooks {
  onImageFiles?: (files: File[]) => void;
  isImageFile?: (file: File) => boolean;
}

function takeImages(event: Event, files: File[], hooks: ImageFileHooks): boolean {
  const accept = hooks.isImageFile ?? ((file: File) => file.type.startsWith('image/'));
  const images = files.filter(accept);
  if (images.length === 0) return false;
  event.preventDefault();
  event.stopPropagation();
  hooks.onImageFiles?.(images);
  return true;
}

/** Paste and drop handlers; `hooks` is read when an event arrives, so the latest callbacks apply. */
export function imagePaste(hooks: () => ImageFileHooks) {
  return EditorView.domEventHandlers({
    paste(event) {
      const items = Array.from(event.clipboardData?.items ?? []);
      const files = items
        .filter((item) => item.kind === 'file')
        .map((item) => item.getAsFile())
        .filter((file): file is File => file !== null);
      return takeImages(event, files, hooks());
    },
    drop(event) {
      return takeImages(event, Array.from(event.dataTransfer?.files ?? []), hooks());
    },
  });
}
