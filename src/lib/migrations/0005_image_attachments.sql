-- Image attachments; the files live in the vault. Deleting a card keeps its
-- attachments and clears the reference.
CREATE TABLE attachments (
    id TEXT PRIMARY KEY,
    item_id INTEGER REFERENCES project_items(id) ON DELETE SET NULL,
    original_name TEXT NOT NULL DEFAULT '',
    mime TEXT NOT NULL DEFAULT '',
    size_bytes INTEGER NOT NULL DEFAULT 0,
    width INTEGER,
    height INTEGER,
    display_path TEXT NOT NULL,
    original_path TEXT,
    display_size_bytes INTEGER,
    display_width INTEGER,
    display_height INTEGER,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX idx_attachments_item_id ON attachments(item_id);
