-- Stable uids name folders and cards in the vault. Existing rows get theirs
-- before the unique indexes exist.
ALTER TABLE projects ADD COLUMN uid TEXT;
ALTER TABLE project_items ADD COLUMN uid TEXT;
UPDATE projects SET uid = lower(hex(randomblob(8))) WHERE uid IS NULL;
UPDATE project_items SET uid = lower(hex(randomblob(8))) WHERE uid IS NULL;
CREATE UNIQUE INDEX idx_projects_uid ON projects(uid);
CREATE UNIQUE INDEX idx_project_items_uid ON project_items(uid);

-- Which vault file belongs to which row, and the file state last applied.
CREATE TABLE vault_index (
    rel_path TEXT PRIMARY KEY,
    uid TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    mtime_ms INTEGER NOT NULL DEFAULT 0,
    size INTEGER NOT NULL DEFAULT 0,
    last_hash TEXT
);
CREATE INDEX idx_vault_index_uid ON vault_index(uid);
