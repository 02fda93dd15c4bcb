// The host's own menu for a selected text: a right click on a non-empty
// selection goes to the host instead of the browser's menu.
import { EditorView } from '@codemirror/view';

export type ContextMenuHandler = (point: { x: number; y: number }) => void;

export function selectionMenu(handler: () => ContextMenuHandler | undefined) {
  return EditorView.domEventHandlers({
    contextmenu(event, view) {
      const open = handler();
      if (!open || view.state.selection.main.empty) return false;
      event.preventDefault();
      open({ x: event.pageX, y: event.pageY });
      return true;
    },
  });
}
