// Links named in item files that could not be made when the file was read,
// kept in `app_settings` under "vault_pending_links" (outside the settings
// whitelist) until their source item arrives or their target goes.
import { getDb } from '../data/db';
import type { Statement } from '../platform/sql';
import { parsePendingLinks, type PendingLink } from './planImport';

export const PENDING_LINKS_KEY = 'vault_pending_links';

export async function loadPendingLinks(): Promise<PendingLink[]> {
  const db = await getDb();
  const rows = await db.select<{ value: string }[]>('SELECT value FROM app_settings WHERE key = ?', [PENDING_LINKS_KEY]);
  return parsePendingLinks(rows[0]?.value);
}

/** The statement that stores the list, for a batch of the importer's writes. */
export function savePendingLinksStatement(links: readonly PendingLink[]): Statement {
  return {
    query: `INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, ?)
     ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`,
    values: [PENDING_LINKS_KEY, JSON.stringify(links), new Date().toISOString()],
  };
}

export async function savePendingLinks(links: readonly PendingLink[]): Promise<void> {
  const db = await getDb();
  const { query, values } = savePendingLinksStatement(links);
  await db.execute(query, values);
}
