-- A per-day summary cache.
CREATE TABLE daily_summaries (
    date TEXT PRIMARY KEY,
    content_hash TEXT NOT NULL,
    summary TEXT NOT NULL,
    updated_at TEXT
);
