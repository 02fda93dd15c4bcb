// Task items shown as checkboxes; a click flips the "[ ]" / "[x]" marker in
// the text without moving the cursor.
import { EditorView, WidgetType } from '@codemirror/view';

/** The marker a click turns `marker` into, or null for text that is no task marker. */
export function toggleTaskMarker(marker: string): string | null {
  if (marker === '[ ]') return '[x]';
  if (marker === '[x]' || marker === '[X]') return '[ ]';
  return null;
}

const MARKER = /\[[ xX]\]/;

/** The accessible name of a task item's checkbox, in the editor and in rendered markdown alike. */
export function taskCheckboxLabel(checked: boolean): string {
  return checked ? '완료' : '미완료';
}

/** Flips the first task marker at or after `pos` on its line. */
function toggleTaskAt(view: EditorView, pos: number): void {
  const line = view.state.doc.lineAt(pos);
  const match = MARKER.exec(line.text.slice(pos - line.from));
  if (!match) return;
  const from = pos + match.index;
  const insert = toggleTaskMarker(match[0]);
  if (insert === null) return;
  view.dispatch({ changes: { from, to: from + match[0].length, insert }, userEvent: 'input.toggle-task' });
}

export class TaskCheckboxWidget extends WidgetType {
  constructor(readonly checked: boolean) {
    super();
  }

  eq(other: TaskCheckboxWidget): boolean {
    return other.checked === this.checked;
  }

  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'cm-md-task-checkbox';
    box.checked = this.checked;
    box.setAttribute('aria-label', taskCheckboxLabel(this.checked));
    // The press must neither move the cursor nor take focus from the text.
    box.addEventListener('mousedown', (event) => event.preventDefault());
    box.addEventListener('click', (event) => {
      event.preventDefault();
      toggleTaskAt(view, view.posAtDOM(box));
    });
    return box;
  }

  ignoreEvent(): boolean {
    return true;
  }
}
