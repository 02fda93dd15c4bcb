#include "Migrations.h"

extern const EmbeddedMigration kEmbeddedMigrations[];
extern const std::size_t kEmbeddedMigrationCount;

std::vector<SchemaMigration> schemaMigrations()
{
    std::vector<SchemaMigration> list;
    for (std::size_t i = 0; i < kEmbeddedMigrationCount; ++i) {
        const EmbeddedMigration &file = kEmbeddedMigrations[i];
        list.push_back(SchemaMigration{
            file.version,
            QString::fromUtf8(file.description),
            QByteArray::fromRawData(reinterpret_cast<const char *>(file.sql), qsizetype(file.size)),
            SchemaMigration::Kind::Up,
        });
    }
    return list;
}
