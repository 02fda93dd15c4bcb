/*
 * Works out the folder and file name a file dialog opens with. kindOf sorts a request as image or
 * other; saveStart picks the fallback folder by that kind, and chosen stores the folder of an
 * accepted save under it for the next one. An absolute default path overrides the fallback.
 */
#include "DialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

bool isImageExtension(const QString &extension)
{
    static const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"),
                                    QStringLiteral("svg")};
    return images.contains(extension.toLower());
}

// The user folder when it exists, else home.
QString userFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

// An absolute path names a folder (when it is one) or a file in its folder;
// anything else is a file name (its last part) to offer in `fallback`.
DialogFolders::Start startAt(const QString &defaultPath, const QString &fallback)
{
    if (defaultPath.isEmpty())
        return {fallback, {}};
    const QFileInfo info(defaultPath);
    if (info.isAbsolute()) {
        if (info.isDir())
            return {info.absoluteFilePath(), {}};
        return {info.absolutePath(), info.fileName()};
    }
    // Only the last part of a relative path is kept: "a/b.png" offers "b.png" in the fallback
    // folder.
    return {fallback, info.fileName()};
}

} // namespace

DialogFolders::Kind DialogFolders::kindOf(const QString &defaultPath, const QStringList &filterExtensions)
{
    // The suffix outranks the filters: "photo.PNG" is an image even when the filters name only
    // pdf.
    const QString suffix = QFileInfo(defaultPath).suffix();
    if (!suffix.isEmpty())
        return isImageExtension(suffix) ? Kind::Image : Kind::Other;
    // all_of is true for an empty list, so without the isEmpty() test a dialog with no filters
    // would count as Image.
    if (!filterExtensions.isEmpty() && std::all_of(filterExtensions.begin(), filterExtensions.end(), isImageExtension))
        return Kind::Image;
    return Kind::Other;
}

DialogFolders::Start DialogFolders::saveStart(Kind kind, const QString &defaultPath) const
{
    QString folder = m_last[std::size_t(kind)];
    // The remembered folder may have been removed since the last save, so it is checked on each
    // use.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = userFolder(kind == Kind::Image ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation);
    return startAt(defaultPath, folder);
}

DialogFolders::Start DialogFolders::openStart(const QString &defaultPath)
{
    return startAt(defaultPath, QDir::homePath());
}

void DialogFolders::chosen(Kind kind, const QString &path)
{
    m_last[std::size_t(kind)] = QFileInfo(path).absolutePath();
}
