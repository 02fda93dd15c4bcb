// Whether the editor has focus, as state, and which text the selection
// touches. Live preview shows markup only where the focused selection is;
// an unfocused editor has no cursor lines and hides all markup.
import { StateEffect, StateField, type EditorState, type Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

const setEditorFocus = StateEffect.define<boolean>();

export const editorFocus = StateField.define<boolean>({
  create: () => false,
  update(focused, tr) {
    for (const effect of tr.effects) if (effect.is(setEditorFocus)) focused = effect.value;
    return focused;
  },
  provide: () => EditorView.focusChangeEffect.of((_state, focusing) => setEditorFocus.of(focusing)),
});

export function focusChanged(tr: Transaction): boolean {
  return tr.startState.field(editorFocus, false) !== tr.state.field(editorFocus, false);
}

/**
 * True when the editor has focus and a selection range overlaps one of the
 * lines from the line of `from` to the line of `to`.
 */
export function selectionTouches(state: EditorState, from: number, to: number = from): boolean {
  if (!state.field(editorFocus, false)) return false;
  const start = state.doc.lineAt(from).from;
  const end = state.doc.lineAt(to).to;
  return state.selection.ranges.some((range) => range.from <= end && range.to >= start);
}
