/** True for a JSON object (neither null nor an array): the shape whose fields a parsed answer is read from. */
export const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
