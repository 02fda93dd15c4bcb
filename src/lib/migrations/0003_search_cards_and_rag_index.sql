-- Web-search cards attached to a card, and the semantic index per card.
CREATE TABLE project_item_search_cards (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    item_id INTEGER NOT NULL REFERENCES project_items(id) ON DELETE CASCADE,
    keyword TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    summary TEXT NOT NULL DEFAULT '',
    query TEXT NOT NULL DEFAULT '',
    sources TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX idx_search_cards_item ON project_item_search_cards(item_id);

-- No foreign keys: the semantic index cleans up after deleted cards itself.
CREATE TABLE item_rag_index (
    item_id INTEGER PRIMARY KEY,
    content_hash TEXT NOT NULL,
    chunk_count INTEGER NOT NULL DEFAULT 0,
    indexed_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

CREATE TABLE item_embeddings (
    item_id INTEGER NOT NULL,
    chunk_idx INTEGER NOT NULL,
    embedding TEXT NOT NULL,
    PRIMARY KEY (item_id, chunk_idx)
);
