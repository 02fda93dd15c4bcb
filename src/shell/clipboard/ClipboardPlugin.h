// The system clipboard for the page: reading its text. Writing goes through
// the web view's own clipboard API.
#pragma once

#include "../core/Plugin.h"

class ClipboardPlugin : public Plugin {
public:
    QString name() const override { return QStringLiteral("clipboard-manager"); }
    bool invoke(const QString &command, const CommandCall &call) override;
};
