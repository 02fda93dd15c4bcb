// The editor's own keys, ahead of CodeMirror's defaults: Shift+Enter asks
// the host for a search at the cursor, Tab writes a tab (or indents the
// selected lines).
import { indentMore, insertTab } from '@codemirror/commands';
import { keymap } from '@codemirror/view';

export function editorKeymap(onSearchTrigger: () => ((pos: number) => void) | undefined) {
  return keymap.of([
    {
      key: 'Shift-Enter',
      run(view) {
        const trigger = onSearchTrigger();
        if (!trigger) return false;
        trigger(view.state.selection.main.head);
        return true;
      },
    },
    {
      key: 'Tab',
      run: (view) => (view.state.selection.ranges.some((range) => !range.empty) ? indentMore(view) : insertTab(view)),
    },
  ]);
}
