-- The migrator's bookkeeping table: one row per applied migration. The
-- program compiles this text in, and the page tests' schema helper
-- (tests/support/schema.ts) reads the same file.
CREATE TABLE IF NOT EXISTS _schema_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
);
