// Tables shown rendered, as blocks, until the focused cursor enters one of
// their lines. A press on a rendered row puts the cursor at the end of that
// row's source line.
import { syntaxTree } from '@codemirror/language';
import { StateField, type EditorState, type Range } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { focusChanged, selectionTouches } from './editorFocus';
import { renderMarkdown } from './renderMarkdown';

/** Lines below the table's first line that hold the clicked row: header 0, body row k at k + 1. */
function rowLineOffset(target: Element): number {
  const row = target.closest('tr');
  if (!row || row.parentElement?.tagName === 'THEAD') return 0;
  const body = row.parentElement;
  const index = body ? Array.prototype.indexOf.call(body.children, row) : 0;
  return index + 2;
}

class TableWidget extends WidgetType {
  constructor(readonly source: string) {
    super();
  }

  eq(other: TableWidget): boolean {
    return other.source === this.source;
  }

  toDOM(view: EditorView): HTMLElement {
    const table = document.createElement('div');
    table.className = 'cm-md-table md-body';
    table.innerHTML = renderMarkdown(this.source);
    table.addEventListener('mousedown', (event) => {
      const target = event.target instanceof Element ? event.target : null;
      if (!target || target.closest('a, img.md-attachment')) return;
      event.preventDefault();
      const { doc } = view.state;
      const first = doc.lineAt(view.posAtDOM(table)).number;
      const line = doc.line(Math.min(first + rowLineOffset(target), doc.lines));
      view.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
      view.focus();
    });
    return table;
  }

  ignoreEvent(): boolean {
    return true;
  }
}

function buildTables(state: EditorState): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  // A table that starts its line is a top-level block: nested ones are indented or quoted.
  const block = syntaxTree(state).cursor();
  if (block.firstChild()) {
    do {
      if (block.name !== 'Table') continue;
      const { from, to } = block;
      if (from !== state.doc.lineAt(from).from || selectionTouches(state, from, to)) continue;
      const widget = new TableWidget(state.sliceDoc(from, to));
      ranges.push(Decoration.replace({ widget, block: true }).range(from, to));
    } while (block.nextSibling());
  }
  return Decoration.set(ranges);
}

export const tablePreview = StateField.define<DecorationSet>({
  create: buildTables,
  update(tables, tr) {
    if (tr.docChanged || tr.selection || focusChanged(tr) || syntaxTree(tr.state) !== syntaxTree(tr.startState))
      return buildTables(tr.state);
    return tables;
  },
  provide: (field) => EditorView.decorations.from(field),
});
