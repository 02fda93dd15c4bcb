// Native dialogs for the page: files or folders to open, a file to save, and
// message boxes (its page script puts them in place of window.alert and
// window.confirm). Every dialog is window-modal and answers when the user
// closes it; the event loop keeps running meanwhile. File dialogs start where
// DialogFolders says.
#pragma once

#include "DialogFolders.h"
#include "../core/Plugin.h"

class DialogsPlugin : public Plugin {
public:
    QString name() const override { return QStringLiteral("dialog"); }
    QString pageScript() const override;
    bool invoke(const QString &command, const CommandCall &call) override;

private:
    void chooseFile(const CommandCall &call, bool save);

    DialogFolders m_folders;
};
