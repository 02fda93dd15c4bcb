#include "VaultChanges.h"

#include "VaultFiles.h"
#include "VaultRoot.h"
#include "../shell/sql/SqlDatabase.h"

#include <QHash>
#include <QJsonObject>

#include <cstdio>

namespace vault {

Result<JsonText> scanChanges(const fs::path &root, const QString &databasePath)
{
    if (auto ready = ensureVaultDirs(root); !ready)
        return fail(ready.error());
    QList<VaultFileMeta> files;
    QStringList others;
    if (auto scanned = scanDir(root, root, files, &others); !scanned)
        return fail(scanned.error());
    for (const QString &rel : std::as_const(others))
        std::fprintf(stderr, "[vault] 일반 파일이 아니라 건너뜀: %s\n", rel.toUtf8().constData());
    auto db = SqlDatabase::open(databasePath);
    if (!db)
        return fail(db.error());
    const auto rows = db->select(QStringLiteral("SELECT rel_path, mtime_ms, size FROM vault_index"));
    if (!rows)
        return fail(rows.error());

    QHash<QString, std::pair<qint64, qint64>> indexed;
    indexed.reserve(rows->size());
    for (const QJsonValue &row : *rows) {
        const QJsonObject object = row.toObject();
        indexed.insert(object.value(QStringLiteral("rel_path")).toString(),
                       {object.value(QStringLiteral("mtime_ms")).toInteger(), object.value(QStringLiteral("size")).toInteger()});
    }
    QList<JsonText> changed;
    for (const VaultFileMeta &file : std::as_const(files)) {
        const auto row = indexed.constFind(file.rel);
        const bool same = row != indexed.cend() && row->first == file.mtimeMs && row->second == qint64(file.size);
        if (row != indexed.cend())
            indexed.erase(row);
        if (!same && (file.rel.endsWith(QLatin1String(".md")) || file.rel.endsWith(QLatin1String(".json"))))
            changed.append(JsonText::of(file.rel));
    }
    QList<JsonText> missing;
    for (auto it = indexed.cbegin(); it != indexed.cend(); ++it)
        missing.append(JsonText::of(it.key()));
    return JsonText::record({{"changed", JsonText::list(changed)}, {"missing", JsonText::list(missing)}});
}

} // namespace vault
