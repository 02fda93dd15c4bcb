#include "AssetScope.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder as it will be on disk: links resolved where the path exists, so
// that a scope entry and a requested file are compared in the same form.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

Result<> AssetScope::allowDirectory(const QString &path, bool recursive)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return fail(QStringLiteral("asset scope needs an absolute folder: %1").arg(path));
    QMutexLocker lock(&m_mutex);
    m_entries.append({QDir::cleanPath(path), recursive});
    return {};
}

Result<> AssetScope::allowPattern(const QString &pattern, const QString &appDataDir)
{
    QString path = pattern;
    path.replace(QStringLiteral("$APPDATA"), appDataDir);
    if (path.endsWith(QStringLiteral("/**")))
        return allowDirectory(path.chopped(3), true);
    if (path.endsWith(QStringLiteral("/*")))
        return allowDirectory(path.chopped(2), false);
    return fail(QStringLiteral("unsupported asset scope pattern: %1").arg(pattern));
}

bool AssetScope::allows(const QString &filePath) const
{
    const QString file = QFileInfo(filePath).canonicalFilePath();
    if (file.isEmpty())
        return false;   // missing files are not served either way
    QMutexLocker lock(&m_mutex);
    for (const Entry &entry : m_entries) {
        const QString folder = resolved(entry.path);
        if (!file.startsWith(folder + QLatin1Char('/')))
            continue;
        if (entry.recursive || !file.mid(folder.size() + 1).contains(QLatin1Char('/')))
            return true;
    }
    return false;
}
