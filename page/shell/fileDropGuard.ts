// A file dropped outside any drop target must never make the web view open it.

function carriesFiles(event: DragEvent): boolean {
  return event.dataTransfer?.types.includes('Files') ?? false;
}

function cancelUnhandled(event: DragEvent): void {
  if (carriesFiles(event) && !event.defaultPrevented) event.preventDefault();
}

/** Installs the window-level guard; answers its removal. */
export function installFileDropGuard(target: Window = window): () => void {
  target.addEventListener('dragover', cancelUnhandled);
  target.addEventListener('drop', cancelUnhandled);
  return () => {
    target.removeEventListener('dragover', cancelUnhandled);
    target.removeEventListener('drop', cancelUnhandled);
  };
}
