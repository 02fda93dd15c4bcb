// Folders whose files the page may load through the asset scheme.
// Paths are compared after resolving links, so a link out of a folder is outside it.
#pragma once

#include "../core/Result.h"

#include <QList>
#include <QMutex>
#include <QString>

class AssetScope {
public:
    // Adds a folder; with `recursive` everything below it too.
    Result<> allowDirectory(const QString &path, bool recursive);
    // Adds a configuration pattern: "<folder>/**" or "<folder>/*", with "$APPDATA"
    // standing for the application data folder.
    Result<> allowPattern(const QString &pattern, const QString &appDataDir);
    bool allows(const QString &filePath) const;

private:
    struct Entry {
        QString path;   // absolute, cleaned, without a trailing slash
        bool recursive;
    };
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
};
