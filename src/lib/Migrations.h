// The database's schema: the migrations in src/lib/migrations, listed by its
// index.json and compiled in byte for byte.
#pragma once

#include "../shell/sql/SchemaMigration.h"

#include <cstddef>
#include <vector>

// The page's database, opened and migrated at start.
inline constexpr const char *kDatabaseUrl = "sqlite:corvik-note.db";

// One embedded migration file (generated from the index at build time).
struct EmbeddedMigration {
    qint64 version;
    const char *description;
    const unsigned char *sql;
    std::size_t size;
};

// Versions 1 to 14, in ascending order.
std::vector<SchemaMigration> schemaMigrations();
