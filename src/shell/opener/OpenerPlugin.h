// Opens addresses outside the app with the system: links that the page script
// hands over and URLs the page asks for, each checked against the opener's scope.
#pragma once

#include "../core/Plugin.h"

class OpenerPlugin : public Plugin {
public:
    QString name() const override { return QStringLiteral("opener"); }
    QString pageScript() const override;
    bool invoke(const QString &command, const CommandCall &call) override;
};
