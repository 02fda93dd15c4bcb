// Marks the keyword of each saved search card where it occurs in the text,
// one mark per card at most and never two overlapping. The marks follow the
// text as it changes and are searched again 250 ms after typing stops.
import { StateEffect, StateField, type Extension, type Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { splitHighlightTerms } from './highlightTerms';

export interface HighlightTerm {
  id: string;
  keyword: string;
}

export interface SavedTermMark {
  from: number;
  to: number;
  id: string;
}

const RESEARCH_DELAY_MS = 250;

/** Where each card's mark goes in `text`, sorted by position. */
export function savedTermMarks(text: string, terms: readonly HighlightTerm[]): SavedTermMark[] {
  const lower = text.toLowerCase();
  const marks: SavedTermMark[] = [];
  const overlaps = (from: number, to: number) => marks.some((mark) => from < mark.to && to > mark.from);
  for (const { id, keyword } of terms) {
    search: for (const term of splitHighlightTerms(keyword)) {
      const needle = term.toLowerCase();
      for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + 1)) {
        if (overlaps(at, at + needle.length)) continue;
        marks.push({ from: at, to: at + needle.length, id });
        break search;
      }
    }
  }
  return marks.sort((a, b) => a.from - b.from);
}

function markSet(doc: Text, terms: readonly HighlightTerm[]): DecorationSet {
  return Decoration.set(
    savedTermMarks(doc.toString(), terms).map(({ from, to, id }) =>
      Decoration.mark({ tagName: 'mark', class: 'saved-term', attributes: { 'data-card-id': id } }).range(from, to),
    ),
  );
}

/** The highlighter for a list of saved cards; nothing without cards. */
export function savedTermHighlighter(terms: readonly HighlightTerm[]): Extension {
  if (terms.length === 0) return [];
  const setMarks = StateEffect.define<DecorationSet>();
  const marks = StateField.define<DecorationSet>({
    create: (state) => markSet(state.doc, terms),
    update(value, tr) {
      for (const effect of tr.effects) if (effect.is(setMarks)) return effect.value;
      return tr.docChanged ? value.map(tr.changes) : value;
    },
    provide: (field) => EditorView.decorations.from(field),
  });
  const research = ViewPlugin.fromClass(
    class {
      timer: ReturnType<typeof setTimeout> | undefined;

      constructor(readonly view: EditorView) {}

      update(update: ViewUpdate) {
        if (!update.docChanged) return;
        clearTimeout(this.timer);
        this.timer = setTimeout(() => {
          this.view.dispatch({ effects: setMarks.of(markSet(this.view.state.doc, terms)) });
        }, RESEARCH_DELAY_MS);
      }

      destroy() {
        clearTimeout(this.timer);
      }
    },
  );
  return [marks, research];
}
