// The frame's keyboard shortcuts as a decision over the open overlays; the
// frame performs the answer. Arrow keys belong to the folder sidebar.
import { isCommandPress, pressedLetter, type KeyPress } from './keys';

export interface OpenOverlays {
  settings: boolean;
  help: boolean;
  feedback: boolean;
  search: boolean;
  confirm: boolean;
}

export type FrameShortcut = 'openHelp' | 'closeSettings' | 'selectAll' | 'openSearch' | 'newMemo' | 'newTodo';

/**
 * What a key press asks of the frame, or null. `fromEditable` tells whether
 * the key came from an input, a text area, the code editor or an editable element.
 */
export function frameShortcut(press: KeyPress, open: OpenOverlays, fromEditable: boolean): FrameShortcut | null {
  if (press.key === 'F1') return open.confirm ? null : 'openHelp';
  if (press.key === 'Escape') {
    return open.settings && !open.search && !open.help && !open.feedback && !open.confirm ? 'closeSettings' : null;
  }
  if (!isCommandPress(press)) return null;
  switch (pressedLetter(press)) {
    case 'a':
      return open.settings || open.search || open.confirm || open.help || fromEditable ? null : 'selectAll';
    case 'f':
      return open.settings || open.confirm ? null : 'openSearch';
    case 'n':
      return open.settings || open.confirm || open.search ? null : 'newMemo';
    case 't':
      return open.settings || open.confirm || open.search ? null : 'newTodo';
    default:
      return null;
  }
}
