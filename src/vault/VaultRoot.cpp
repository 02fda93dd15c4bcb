#include "VaultRoot.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace vault {

Result<fs::path> appDataFolder(const QString &dataDir)
{
    if (dataDir.isEmpty())
        return fail(QStringLiteral("앱 데이터 폴더를 찾을 수 없습니다: %1")
                        .arg(QStringLiteral("the system names no per-user data folder")));
    return toPath(dataDir);
}

Result<fs::path> resolveVaultRoot(const QString &dataDir)
{
    const auto appData = appDataFolder(dataDir);
    if (!appData)
        return appData;
    const fs::path defaultRoot = *appData / kDefaultFolder;

    // Anything unusable in the pointer file means the default root, silently.
    QFile pointer(pathText(*appData / kPointerFile));
    if (!pointer.open(QIODevice::ReadOnly))
        return defaultRoot;
    const QByteArray bytes = pointer.readAll();
    if (!strictUtf8(bytes))
        return defaultRoot;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return defaultRoot;
    const QJsonValue path = document.object().value(QStringLiteral("path"));
    if (!path.isString() || path.toString().trimmed().isEmpty())
        return defaultRoot;
    return toPath(path.toString());
}

Result<> ensureVaultDirs(const fs::path &root)
{
    for (const char *folder : kFixedFolders) {
        std::error_code error;
        fs::create_directories(root / folder, error);
        if (error)
            return fail(QStringLiteral("vault 폴더 생성 실패: %1").arg(errorText(error)));
    }
    return {};
}

} // namespace vault
