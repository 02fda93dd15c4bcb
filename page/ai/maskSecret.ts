// How stored keys are shown: never in an input, only as this text in a placeholder.

/** The value unchanged when it is empty or the field is not a key; else its first 5 characters and "***". */
export function maskSecret(name: string, value: string): string {
  if (value === '' || !name.includes('key')) return value;
  return `${value.slice(0, 5)}***`;
}
