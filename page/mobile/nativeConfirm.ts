// The shell's native confirmation dialog. Inside the shell `window.confirm`
// answers a promise; only an explicit true counts as yes, so a dialog that
// failed or answered anything else never lets a deletion through.
export async function confirmNative(message: string): Promise<boolean> {
  try {
    const answer: unknown = await (window.confirm(message) as unknown);
    return answer === true;
  } catch {
    return false;
  }
}
