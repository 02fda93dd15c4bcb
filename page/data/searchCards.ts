// Data API methods on the web-search cards saved with an item.
import { exportSearchCards } from '../vault/lazyExport';
import { writeKeys, writeThrough } from '../vault/writeThrough';
import { getDb } from './db';
import { itemNotFound } from './items';
import { getItemRow } from './queries';
import { toSearchCard, type Row, type SearchCard } from './records';

/** One card as the live search panel saves it. */
export interface SearchCardInput {
  keyword: string;
  title: string;
  summary: string;
  query: string;
  sources?: unknown[];
}

/** The item's cards, oldest first; an unknown item has none. */
export async function getItemSearchCards(itemId: number): Promise<{ cards: SearchCard[]; count: number }> {
  const db = await getDb();
  const rows = await db.select<Row[]>('SELECT * FROM project_item_search_cards WHERE item_id = ? ORDER BY id', [itemId]);
  return { cards: rows.map(toSearchCard), count: rows.length };
}

/** Appends the cards; saved cards are neither replaced nor compared. */
export async function saveItemSearchCards(
  itemId: number,
  cards: readonly SearchCardInput[],
): Promise<{ cards: SearchCard[]; count: number }> {
  if (!(await getItemRow(itemId))) throw itemNotFound(itemId);
  const db = await getDb();
  for (const card of cards) {
    await db.execute(
      'INSERT INTO project_item_search_cards (item_id, keyword, title, summary, query, sources) VALUES (?, ?, ?, ?, ?, ?)',
      [itemId, card.keyword, card.title, card.summary, card.query, JSON.stringify(card.sources ?? [])],
    );
  }
  await writeThrough(() => exportSearchCards(itemId), writeKeys.cards(itemId));
  return getItemSearchCards(itemId);
}

export async function deleteItemSearchCard(itemId: number, cardId: number): Promise<void> {
  const db = await getDb();
  const { rowsAffected } = await db.execute('DELETE FROM project_item_search_cards WHERE id = ? AND item_id = ?', [
    cardId,
    itemId,
  ]);
  if (rowsAffected === 0) throw new Error(`Search card ${cardId} not found`);
  await writeThrough(() => exportSearchCards(itemId), writeKeys.cards(itemId));
}
