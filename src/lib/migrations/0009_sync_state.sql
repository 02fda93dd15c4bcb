-- Per vault file, the state last agreed with the sync server.
CREATE TABLE sync_state (
    rel_path TEXT PRIMARY KEY,
    file_id TEXT NOT NULL,
    last_synced_hash TEXT,
    remote_updated_ms INTEGER NOT NULL DEFAULT 0,
    deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_sync_state_file_id ON sync_state(file_id);
