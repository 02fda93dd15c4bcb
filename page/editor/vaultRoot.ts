// The vault root as the page knows it: asked once from the native side at
// boot and kept for building attachment URLs. Absent until it has answered,
// and when it failed.
import { invoke } from '../platform/ipc';

let vaultRoot: string | undefined;

/** Asks the native side for the vault root and keeps it. Never rejects. */
export async function loadVaultRoot(): Promise<void> {
  try {
    const root = await invoke<unknown>('vault_root');
    vaultRoot = typeof root === 'string' && root !== '' ? root : undefined;
  } catch {
    // Attachment images then keep their "/attachments/…" paths; the page still renders.
    vaultRoot = undefined;
  }
}

/** The kept vault root, or undefined. */
export function currentVaultRoot(): string | undefined {
  return vaultRoot;
}
