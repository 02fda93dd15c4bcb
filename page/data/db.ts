// The page's one database handle, shared by every subsystem of the page.
import { Database } from '../platform/sql';

export const DATABASE_URL = 'sqlite:corvik-note.db';

let handle: Promise<Database> | undefined;

async function openDatabase(): Promise<Database> {
  const db = await Database.load(DATABASE_URL);
  // One round trip for both: the first screen's read waits for the open.
  await db.batch([
    { query: 'PRAGMA foreign_keys = ON', values: [] },
    { query: 'PRAGMA journal_mode = WAL', values: [] },
  ]);
  return db;
}

/**
 * The shared handle. The first call opens the database; every call, also one
 * made while that is still running, gets the same promise. A failed open is
 * kept and not retried until the page loads again.
 */
export function getDb(): Promise<Database> {
  handle ??= openDatabase();
  return handle;
}
