// Typing text into an input from outside (the emoji pickers).

/** Replaces the input's selection by `text`, focuses it and puts the caret after the text; answers the new value. */
export function insertIntoInput(input: HTMLInputElement | null | undefined, text: string): string | undefined {
  if (!input) return undefined;
  const start = input.selectionStart ?? input.value.length;
  const end = input.selectionEnd ?? start;
  const value = input.value.slice(0, start) + text + input.value.slice(end);
  input.value = value;
  input.focus();
  const caret = start + text.length;
  input.setSelectionRange(caret, caret);
  return value;
}
