// Brings a database's schema to the end of its migration list, recording
// each applied step (version, description, SHA-384 of its text, time taken)
// in a bookkeeping table of its own in the same database.
#pragma once

#include "SchemaMigration.h"
#include "SqlDatabase.h"

#include <span>

// The bookkeeping table's name.
inline constexpr const char *kMigrationTable = "_schema_migrations";

// Applies the pending migrations in version order, each with its bookkeeping
// row in one transaction. Refuses, before changing anything, a database with a
// failed migration, a recorded version missing from the list, or a recorded
// text that has changed since. A failing step leaves nothing of itself behind.
Result<> applyMigrations(SqlDatabase &db, std::span<const SchemaMigration> migrations);

QByteArray migrationChecksum(const SchemaMigration &migration);
