// The one image shown as its markdown source instead of its picture, chosen
// with the image's "텍스트로 보기" action. It goes back to a picture once
// the cursor has left the image's line.
import { syntaxTree } from '@codemirror/language';
import { StateEffect, StateField, type EditorState } from '@codemirror/state';
import type { SyntaxNodeRef } from '@lezer/common';
import { editorFocus, focusChanged, selectionTouches } from './editorFocus';

export const setShownSourceImage = StateEffect.define<string | null>();

/** The URL of the first URL node inside an Image or Link node. */
export function imageUrlAt(state: EditorState, node: SyntaxNodeRef): string | null {
  const url = node.node.getChild('URL');
  return url ? state.sliceDoc(url.from, url.to) : null;
}

/** True when an image with this URL sits on a line the focused selection touches. */
function imageOnCursorLine(state: EditorState, url: string): boolean {
  if (!state.field(editorFocus, false)) return false;
  let found = false;
  for (const range of state.selection.ranges) {
    const from = state.doc.lineAt(range.from).from;
    const to = state.doc.lineAt(range.to).to;
    syntaxTree(state).iterate({
      from,
      to,
      enter(node) {
        if (found) return false;
        if (node.name !== 'Image') return;
        if (imageUrlAt(state, node) === url && selectionTouches(state, node.from)) found = true;
        return false;
      },
    });
    if (found) return true;
  }
  return false;
}

export const shownSourceImage = StateField.define<string | null>({
  create: () => null,
  update(url, tr) {
    for (const effect of tr.effects) if (effect.is(setShownSourceImage)) return effect.value;
    if (url === null || !(tr.docChanged || tr.selection || focusChanged(tr))) return url;
    return imageOnCursorLine(tr.state, url) ? url : null;
  },
});
