// Which shortcut a press triggers in which state of the frame.
import { describe, expect, test } from 'vitest';
import { frameShortcut, type OpenOverlays } from './shortcuts';

const CLOSED: OpenOverlays = { settings: false, help: false, feedback: false, search: false, confirm: false };
const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; alt?: boolean; shift?: boolean; code?: string } = {}) => ({
  key,
  code: mods.code,
  ctrlKey: mods.ctrl ?? false,
  metaKey: mods.meta ?? false,
  altKey: mods.alt ?? false,
  shiftKey: mods.shift ?? false,
});
const ctrl = (key: string, code?: string) => press(key, { ctrl: true, code });

describe('frameShortcut', () => {
  test.each<[string, ReturnType<typeof press>, Partial<OpenOverlays>, boolean, ReturnType<typeof frameShortcut>]>([
    ['F1 opens help', press('F1'), {}, false, 'openHelp'],
    ['F1 with help open keeps it open', press('F1'), { help: true }, false, 'openHelp'],
    ['F1 over settings', press('F1'), { settings: true }, false, 'openHelp'],
    ['F1 while a confirm dialog is open', press('F1'), { confirm: true }, false, null],
    ['Escape closes settings', press('Escape'), { settings: true }, false, 'closeSettings'],
    ['Escape without settings', press('Escape'), {}, false, null],
    ['Escape with the search modal over settings', press('Escape'), { settings: true, search: true }, false, null],
    ['Escape with a confirm dialog over settings', press('Escape'), { settings: true, confirm: true }, false, null],
    ['Escape with the feedback dialog', press('Escape'), { settings: true, feedback: true }, false, null],
    ['Ctrl+F opens the search', ctrl('f'), {}, false, 'openSearch'],
    ['Cmd+F opens the search', press('f', { meta: true }), {}, false, 'openSearch'],
    ['Ctrl+F on a Korean layout', ctrl('ㄹ', 'KeyF'), {}, false, 'openSearch'],
    ['Ctrl+F with caps lock', ctrl('F'), {}, false, 'openSearch'],
    ['Ctrl+F in an input', ctrl('f'), {}, true, 'openSearch'],
    ['Ctrl+F again with the modal open', ctrl('f'), { search: true }, false, 'openSearch'],
    ['Ctrl+F in settings', ctrl('f'), { settings: true }, false, null],
    ['Ctrl+F with a confirm dialog', ctrl('f'), { confirm: true }, false, null],
    ['Ctrl+Shift+F', press('f', { ctrl: true, shift: true }), {}, false, null],
    ['Ctrl+Alt+F', press('f', { ctrl: true, alt: true }), {}, false, null],
    ['plain f', press('f'), {}, false, null],
    ['Ctrl+N', ctrl('n'), {}, false, 'newMemo'],
    ['Ctrl+N with the search modal', ctrl('n'), { search: true }, false, null],
    ['Ctrl+T', ctrl('t'), {}, false, 'newTodo'],
    ['Ctrl+T with help open', ctrl('t'), { help: true }, false, 'newTodo'],
    ['Ctrl+T in settings', ctrl('t'), { settings: true }, false, null],
    ['Ctrl+A on the page', ctrl('a'), {}, false, 'selectAll'],
    ['Ctrl+A in an input', ctrl('a'), {}, true, null],
    ['Ctrl+A with help open', ctrl('a'), { help: true }, false, null],
    ['Ctrl+A with the search modal', ctrl('a'), { search: true }, false, null],
  ])('%s', (_name, key, open, fromEditable, expected) => {
    expect(frameShortcut(key, { ...CLOSED, ...open }, fromEditable)).toBe(expected);
  });
});
