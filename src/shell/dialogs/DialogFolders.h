// Where the file dialogs start, never in the process's working directory
// (a launcher's or a terminal's folder): a save starts in the folder last
// chosen for its kind during this run, else in the user's Pictures folder for
// images and Documents for anything else (as the XDG user folders name them),
// else home; a folder or file to open starts at home. An absolute default
// path from the page is taken as it is.
// Lives on the main thread with the dialogs.
#pragma once

#include <array>

#include <QString>
#include <QStringList>

class DialogFolders {
public:
    enum class Kind { Image, Other };

    struct Start {
        QString folder;
        QString fileName;   // the name to offer; empty for none
    };

    // Images by the default path's extension, or by filters that all name images.
    static Kind kindOf(const QString &defaultPath, const QStringList &filterExtensions);

    Start saveStart(Kind kind, const QString &defaultPath) const;
    static Start openStart(const QString &defaultPath);
    // The user accepted `path` in a save dialog of this kind.
    void chosen(Kind kind, const QString &path);

private:
    std::array<QString, 2> m_last;   // by kind
};
