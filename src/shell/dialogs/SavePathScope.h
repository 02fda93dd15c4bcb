// Files that the user chose in the native save dialog during this run. Writes
// of bytes from the page go only there: the page learns such paths only from
// that dialog, so any other path was not chosen by the user.
// Safe from any thread.
#pragma once

#include <QMutex>
#include <QSet>
#include <QString>

class SavePathScope {
public:
    // Called by the save dialog with the path the user accepted.
    void allow(const QString &path);
    bool allows(const QString &path) const;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_paths;
};
