// @vitest-environment jsdom
// Small DOM helpers of the frame: typing into an input from outside, and the
// guard that keeps a dropped file from replacing the page.
import { afterEach, describe, expect, test } from 'vitest';
import { installFileDropGuard } from './fileDropGuard';
import { insertIntoInput } from './insertIntoInput';
import { isEditableTarget } from './keys';

describe('insertIntoInput', () => {
  test.each([
    ['replaces the selection', 'abcdef', 2, 4, 'ab⭐ef', 3],
    ['inserts at the caret', 'abc', 3, 3, 'abc⭐', 4],
    ['at the start', 'abc', 0, 0, '⭐abc', 1],
  ])('%s', (_name, value, start, end, expected, caret) => {
    const input = document.createElement('input');
    document.body.append(input);
    input.value = value;
    input.setSelectionRange(start, end);
    expect(insertIntoInput(input, '⭐')).toBe(expected);
    expect(input.value).toBe(expected);
    expect([input.selectionStart, input.selectionEnd]).toEqual([caret, caret]);
    expect(document.activeElement).toBe(input);
    input.remove();
  });

  test('without an element there is no value', () => {
    expect(insertIntoInput(null, 'x')).toBeUndefined();
  });
});

describe('file drop guard', () => {
  let remove: () => void = () => undefined;
  afterEach(() => remove());

  // jsdom has no DataTransfer: the guard reads only its type list.
  function drag(type: 'dragover' | 'drop', types: string[], handled = false) {
    const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
    Object.defineProperty(event, 'dataTransfer', { value: { types } });
    if (handled) event.preventDefault();
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  }

  test('cancels file drags and drops that nothing handled, and leaves other drags alone', () => {
    expect(drag('drop', ['Files'])).toBe(false);
    remove = installFileDropGuard(window);
    expect(drag('dragover', ['Files'])).toBe(true);
    expect(drag('drop', ['Files'])).toBe(true);
    expect(drag('drop', ['text/plain'])).toBe(false);
    expect(drag('dragover', ['application/x-nilk-folder'])).toBe(false);
    remove();
    expect(drag('drop', ['Files'])).toBe(false);
  });
});

describe('isEditableTarget', () => {
  test.each([
    ['<input id="t">', true],
    ['<textarea id="t"></textarea>', true],
    ['<div contenteditable="true"><span id="t">x</span></div>', true],
    ['<div class="cm-editor"><div><span id="t">x</span></div></div>', true],
    ['<button id="t">x</button>', false],
    ['<div id="t"></div>', false],
  ])('%s', (html, expected) => {
    document.body.innerHTML = html;
    expect(isEditableTarget(document.getElementById('t'))).toBe(expected);
  });
});
