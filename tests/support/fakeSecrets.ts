// A stand-in for the shell's per-user secret protection in Node tests: a
// reversible marked form, so tests can tell protected values from plain ones.
// Use with vi.mock('<path>/platform/secrets', () => fakeSecrets).
const PREFIX = 'test-protected:v1:';

export async function protectSecret(plain: string): Promise<string> {
  return PREFIX + Buffer.from(plain, 'utf8').toString('hex');
}

export async function unprotectSecret(stored: string): Promise<string> {
  if (!stored.startsWith(PREFIX)) return stored;
  const hex = stored.slice(PREFIX.length);
  if (!/^([0-9a-f]{2})*$/.test(hex)) throw new Error('protected value is damaged');
  return Buffer.from(hex, 'hex').toString('utf8');
}

export const fakeSecrets = { protectSecret, unprotectSecret };
