#include "Migrator.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonObject>

#include <map>

// src/shell/sql/migrationTable.sql, compiled in.
extern const char kMigrationTableSql[];

namespace {

QString table()
{
    return QString::fromLatin1(kMigrationTable);
}

Result<> createTable(SqlDatabase &db)
{
    const auto created = db.execute(QString::fromUtf8(kMigrationTableSql));
    if (!created)
        return fail(created.error());
    return {};
}

// Checks the recorded rows against the list; answers the recorded versions.
Result<std::map<qint64, QString>> recordedVersions(SqlDatabase &db)
{
    const auto failed = db.select(QStringLiteral("SELECT min(version) AS version FROM %1 WHERE NOT success").arg(table()));
    if (!failed)
        return fail(failed.error());
    if (const QJsonValue version = failed->first().toObject().value(QStringLiteral("version")); !version.isNull())
        return fail(QStringLiteral("migration %1 was left partially applied; the database is not opened")
                        .arg(version.toInteger()));

    const auto rows = db.select(
        QStringLiteral("SELECT version, lower(hex(checksum)) AS checksum FROM %1 ORDER BY version").arg(table()));
    if (!rows)
        return fail(rows.error());
    std::map<qint64, QString> recorded;
    for (const QJsonValue &row : *rows) {
        const QJsonObject object = row.toObject();
        recorded.emplace(object.value(QStringLiteral("version")).toInteger(),
                         object.value(QStringLiteral("checksum")).toString());
    }
    return recorded;
}

Result<> apply(SqlDatabase &db, const SchemaMigration &migration)
{
    QElapsedTimer timer;
    timer.start();
    if (const auto begun = db.execute(QStringLiteral("BEGIN")); !begun)
        return fail(begun.error());
    auto done = db.execute(QString::fromUtf8(migration.sql));
    if (done)
        done = db.execute(QStringLiteral("INSERT INTO %1 (version, description, success, checksum, execution_time) "
                                         "VALUES (?, ?, TRUE, ?, -1)")
                              .arg(table()),
                          {migration.version, migration.description, migrationChecksum(migration)});
    if (done)
        done = db.execute(QStringLiteral("COMMIT"));
    if (!done) {
        db.execute(QStringLiteral("ROLLBACK"));
        return fail(QStringLiteral("while executing migration %1: %2").arg(migration.version).arg(done.error()));
    }
    const auto timed = db.execute(QStringLiteral("UPDATE %1 SET execution_time = ? WHERE version = ?").arg(table()),
                                  {qint64(timer.nsecsElapsed()), migration.version});
    if (!timed)
        return fail(timed.error());
    return {};
}

} // namespace

QByteArray migrationChecksum(const SchemaMigration &migration)
{
    return QCryptographicHash::hash(migration.sql, QCryptographicHash::Sha384);
}

Result<> applyMigrations(SqlDatabase &db, std::span<const SchemaMigration> migrations)
{
    for (std::size_t i = 1; i < migrations.size(); ++i) {
        if (migrations[i].version <= migrations[i - 1].version)
            return fail(QStringLiteral("migration %1 is out of order").arg(migrations[i].version));
    }
    if (const auto created = createTable(db); !created)
        return created;
    const auto recorded = recordedVersions(db);
    if (!recorded)
        return fail(recorded.error());

    std::map<qint64, const SchemaMigration *> known;
    for (const SchemaMigration &migration : migrations)
        known.emplace(migration.version, &migration);
    for (const auto &[version, checksum] : *recorded) {
        const auto it = known.find(version);
        if (it == known.end())
            return fail(QStringLiteral("migration %1 was previously applied but is missing in the resolved migrations")
                            .arg(version));
        if (QString::fromLatin1(migrationChecksum(*it->second).toHex()) != checksum)
            return fail(QStringLiteral("migration %1 was previously applied but has been modified").arg(version));
    }
    for (const SchemaMigration &migration : migrations) {
        if (recorded->contains(migration.version))
            continue;
        if (const auto applied = apply(db, migration); !applied)
            return applied;
    }
    return {};
}
