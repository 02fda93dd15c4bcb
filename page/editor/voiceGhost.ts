// The interim text of voice input, drawn after the cursor until the final
// text arrives. It is never part of the document.
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';

export const SET_VOICE_GHOST = StateEffect.define<string>();

class GhostWidget extends WidgetType {
  constructor(readonly text: string) {
    super();
  }

  eq(other: GhostWidget): boolean {
    return other.text === this.text;
  }

  toDOM(): HTMLElement {
    const ghost = document.createElement('span');
    ghost.className = 'cm-voice-ghost';
    ghost.textContent = this.text;
    return ghost;
  }
}

interface Ghost {
  text: string;
  decorations: DecorationSet;
}

function place(text: string, head: number): DecorationSet {
  if (text === '') return Decoration.none;
  return Decoration.set([Decoration.widget({ widget: new GhostWidget(text), side: 1 }).range(head)]);
}

export const voiceGhost = StateField.define<Ghost>({
  create: () => ({ text: '', decorations: Decoration.none }),
  update(ghost, tr) {
    let text = ghost.text;
    for (const effect of tr.effects) if (effect.is(SET_VOICE_GHOST)) text = effect.value;
    if (text === ghost.text && !tr.docChanged && !tr.selection) return ghost;
    return { text, decorations: place(text, tr.state.selection.main.head) };
  },
  provide: (field) => EditorView.decorations.from(field, (ghost) => ghost.decorations),
});
